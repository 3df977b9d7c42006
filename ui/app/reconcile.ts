// Pure pieces of the scan: deciding which listed sources need parsing, and folding newly
// parsed summaries into the session list.
import { PARSER_VERSION } from "../parsers/index";
import type { LogFileEntry, SessionSummary } from "../parsers/index";
import type { SourceState } from "./commands";

export interface Reconciliation {
  /** Listed entries that must be parsed, in listing order. */
  dirty: LogFileEntry[];
  /** Snapshot summaries whose source is still listed, in snapshot order. */
  visible: SessionSummary[];
  /** The path of every listed entry, in listing order. */
  keepSourceKeys: string[];
}

/** The key under which a summary's source is listed. */
export function summarySourceKey(summary: SessionSummary): string {
  return summary.sourceKey || summary.filePath;
}

export function reconcileSnapshot(
  entries: LogFileEntry[],
  summaries: SessionSummary[],
  sources: SourceState[],
  parserVersion: number = PARSER_VERSION,
): Reconciliation {
  const states = new Map<string, SourceState>();
  for (const state of sources) states.set(state.sourceKey, state);

  const dirty = entries.filter((entry) => {
    const state = states.get(entry.path);
    return !state || String(state.sourceStamp) !== String(entry.stamp) || state.parserVersion !== parserVersion;
  });
  const listed = new Set(entries.map((entry) => entry.path));
  const visible = summaries.filter((summary) => listed.has(summarySourceKey(summary)));
  return { dirty, visible, keepSourceKeys: entries.map((entry) => entry.path) };
}

const collator = new Intl.Collator();

/** Sorts by `updatedAt`, newest first; Array.prototype.sort is stable. */
export function sortByUpdatedDesc(list: readonly SessionSummary[]): SessionSummary[] {
  return [...list].sort((a, b) => collator.compare(b.updatedAt, a.updatedAt));
}

export function mergeSummaries(list: SessionSummary[], added: SessionSummary[]): SessionSummary[] {
  if (added.length === 0) return list;
  const merged = [...list];
  const positions = new Map<string, number>();
  merged.forEach((summary, index) => positions.set(summary.id, index));
  for (const summary of added) {
    const at = positions.get(summary.id);
    if (at === undefined) {
      positions.set(summary.id, merged.length);
      merged.push(summary);
    } else {
      merged[at] = summary;
    }
  }
  return sortByUpdatedDesc(merged);
}
