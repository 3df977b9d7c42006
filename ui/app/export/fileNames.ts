// File names of exported sessions. The native writer refuses any name holding "/", "\", ":",
// NUL or two full stops in a row, so the cleaning here must never produce one of those:
// a run of full stops shrinks to one, and a name never ends in a full stop (the ".md"
// appended after it would otherwise make "..").
import { toWellFormed } from "../../parsers/index";
import type { ParsedSession, SessionSummary } from "../../parsers/index";

/** Longest cleaned name, in UTF-16 code units, before ".md" is appended. */
export const FILE_NAME_LIMIT = 80;

const EXTENSION = ".md";
const FALLBACK_NAME = "session";

// The steps run in this order, and the order shows in the result: a TAB is a control
// character and becomes a hyphen of its own before runs of white space are joined, and a
// bracket between two blanks is removed first, so the blanks around it join into one hyphen.
const TO_HYPHEN = /[<>:/\\|?*"\u0000-\u001f]/g;
const REMOVED = /[#%()[\]]/g;
const WHITE_SPACE_RUN = /[\t\n\v\f\r \u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]+/g;
const FULL_STOP_RUN = /\.{2,}/g;
const TRAILING = /[-.]+$/;

/** Drops a lone high surrogate that a cut left at the end, so the name stays valid UTF-16. */
function cutToUnits(text: string, limit: number): string {
  if (text.length <= limit) return text;
  const cut = text.slice(0, limit);
  const last = cut.charCodeAt(cut.length - 1);
  return last >= 0xd800 && last <= 0xdbff ? cut.slice(0, -1) : cut;
}

/** Text usable as a file name that the export writer accepts; never empty. */
export function sanitizeFileName(text: string): string {
  // A log can carry half a surrogate pair as a JSON escape, and the command bridge refuses a
  // text that is not well-formed UTF-16.
  const cleaned = toWellFormed(text)
    .replace(TO_HYPHEN, "-")
    .replace(REMOVED, "")
    .replace(WHITE_SPACE_RUN, "-")
    .replace(FULL_STOP_RUN, ".");
  const name = cutToUnits(cleaned, FILE_NAME_LIMIT).replace(TRAILING, "");
  return name === "" ? FALLBACK_NAME : name;
}

type Named = Pick<SessionSummary | ParsedSession, "updatedAt" | "agent" | "title">;

/** The date of the session's last update, its agent and its title, as "….md". */
export function exportFileName(session: Named): string {
  return `${sanitizeFileName(`${session.updatedAt.slice(0, 10)}-${session.agent}-${session.title}`)}${EXTENSION}`;
}

/**
 * One name per summary, in the list's order, no two alike without regard to case (the
 * folder may be on a file system that ignores case). A clash gets "-2", "-3", … before
 * ".md", counting on from the last number used for that same name.
 */
export function uniqueExportFileNames(list: readonly Named[]): string[] {
  const taken = new Set<string>();
  const lastCounter = new Map<string, number>();
  return list.map((session) => {
    let name = exportFileName(session);
    const key = name.toLowerCase();
    if (taken.has(key)) {
      const base = name.slice(0, -EXTENSION.length);
      let counter = lastCounter.get(key) ?? 1;
      do {
        counter += 1;
        name = `${base}-${counter}${EXTENSION}`;
      } while (taken.has(name.toLowerCase()));
      lastCounter.set(key, counter);
    }
    taken.add(name.toLowerCase());
    return name;
  });
}
