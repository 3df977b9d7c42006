// The two export flows behind the toolbar's buttons: the selected session, or every session
// of the list with index.md. The page builds each file's text and the native side writes it;
// at most one export runs at a time, and all of it runs on the page's thread, so the shared
// cursor and the counters of export-all are only touched between awaits.
import type { ParsedSession, SessionSummary } from "../../parsers/index";
import { findBridge, isDesktopShell } from "../bridge";
import { errorText, writeExport } from "../commands";
import type { Translator } from "../i18n";
import { sortByUpdatedDesc } from "../reconcile";
import { exportFileName, uniqueExportFileNames } from "./fileNames";
import { buildIndexMarkdown, buildSessionMarkdown } from "./markdown";
import type { ExportProgressStore } from "./progress";

/** Sessions in flight at once during an export of all sessions. */
export const EXPORT_CONCURRENCY = 3;
/** Shortest time between two progress updates, except for the final count. */
export const EXPORT_PROGRESS_INTERVAL_MS = 150;

export const INDEX_FILE_NAME = "index.md";

/** What the flows read and change of the page. */
export interface ExportHost {
  /** The parsed session for a summary, without keeping a fresh parse; none when the source holds none. */
  load(summary: SessionSummary): Promise<ParsedSession | null>;
  /** The toolbar checkbox as it stands now. */
  includeToolCalls(): boolean;
  /** The translator of the current language. */
  t(): Translator;
  isRunning(): boolean;
  setRunning(running: boolean): void;
  setToast(text: string | null): void;
  /** The text shown inside "Export failed: {error}", or none to clear it. */
  setExportError(text: string | null): void;
  exportError(): string | null;
  progress: ExportProgressStore;
  /** A monotonic clock in milliseconds. */
  now(): number;
}

/** The folder the user picks, or none when the dialog was cancelled. */
export async function chooseExportFolder(title: string): Promise<string | null> {
  const bridge = findBridge();
  if (!bridge) return null;
  const chosen = await bridge.invoke("plugin:dialog|open", { directory: true, multiple: false, title });
  return typeof chosen === "string" && chosen !== "" ? chosen : null;
}

/**
 * Writes one session's file into `dir` and returns its name, or none when the source holds no
 * session (nothing is written then). A read, parse or write failure is thrown as it came.
 */
export async function exportSession(
  host: ExportHost,
  summary: SessionSummary,
  dir: string,
  fileName?: string,
): Promise<string | null> {
  const session = await host.load(summary);
  if (!session) return null;
  const name = fileName ?? exportFileName(session);
  const content = buildSessionMarkdown(session, { includeToolCalls: host.includeToolCalls(), includeThinking: false });
  await writeExport(dir, name, content);
  return name;
}

/** Claims the export-running flag; false when the page cannot export or an export runs. */
function begin(host: ExportHost): boolean {
  if (!isDesktopShell() || host.isRunning()) return false;
  host.setRunning(true);
  host.setExportError(null);
  host.setToast(null);
  return true;
}

/** The flow of "Export this session". */
export async function exportSelectedSession(host: ExportHost, summary: SessionSummary | null): Promise<void> {
  if (!summary || !begin(host)) return;
  try {
    const dir = await chooseExportFolder(host.t()("exportChooseFolder"));
    if (dir === null) return;
    const name = await exportSession(host, summary, dir);
    if (name !== null) host.setToast(host.t()("exportOneDone", { file: name, dir }));
  } catch (failure) {
    host.setExportError(errorText(failure));
  } finally {
    host.setRunning(false);
  }
}

/** The flow of "Export all (.md)": every session of `sessions`, whatever the agent filter. */
export async function exportAllSessions(host: ExportHost, sessions: readonly SessionSummary[]): Promise<void> {
  if (sessions.length === 0 || !begin(host)) return;
  try {
    const list = sortByUpdatedDesc(sessions);
    const names = uniqueExportFileNames(list);
    const dir = await chooseExportFolder(host.t()("exportChooseFolder"));
    if (dir === null) return;
    // The index goes first: when it cannot be written, nothing else is tried.
    await writeExport(dir, INDEX_FILE_NAME, buildIndexMarkdown(list, names));
    const outcome = await exportEach(host, list, names, dir);
    const closing =
      outcome.lastError ?? (outcome.skipped > 0 ? host.t()("exportSkipped", { n: outcome.skipped }) : null);
    if (closing !== null) {
      if (host.exportError() === null) host.setExportError(closing);
    } else if (outcome.exported > 0) {
      host.setToast(host.t()("exportAllDone", { n: outcome.exported, dir }));
    }
  } catch (failure) {
    host.setExportError(errorText(failure));
  } finally {
    host.setRunning(false);
  }
}

interface ExportOutcome {
  exported: number;
  skipped: number;
  lastError: string | null;
}

async function exportEach(
  host: ExportHost,
  list: readonly SessionSummary[],
  names: readonly string[],
  dir: string,
): Promise<ExportOutcome> {
  const outcome: ExportOutcome = { exported: 0, skipped: 0, lastError: null };
  const total = list.length;
  let next = 0;
  let done = 0;
  // None until the first update, so the first session to finish always shows.
  let lastShown: number | null = null;
  host.progress.set({ done: 0, total });

  const worker = async () => {
    while (next < total) {
      const position = next;
      next += 1;
      const summary = list[position]!;
      try {
        const name = await exportSession(host, summary, dir, names[position]);
        if (name === null) outcome.skipped += 1;
        else outcome.exported += 1;
      } catch (failure) {
        outcome.lastError = errorText(failure);
        host.setExportError(outcome.lastError);
      }
      done += 1;
      const now = host.now();
      if (done === total || lastShown === null || now - lastShown >= EXPORT_PROGRESS_INTERVAL_MS) {
        lastShown = now;
        host.progress.set({ done, total });
      }
    }
  };

  try {
    await Promise.all(Array.from({ length: Math.min(EXPORT_CONCURRENCY, total) }, worker));
  } finally {
    host.progress.set(null);
  }
  return outcome;
}
