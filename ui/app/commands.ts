// Thin wrappers over the program's eight commands. Each passes its named arguments through
// the bridge and hands back the bridge's promise: it fulfils with the command's JSON answer
// or rejects with the command's error text. Only setTrayLocale swallows its failure.
import { toWellFormed } from "../parsers/index";
import type { CacheWrite, LogFileEntry, SessionSummary } from "../parsers/index";
import { findBridge } from "./bridge";

/** One parsed source as the archive remembers it. */
export interface SourceState {
  sourceKey: string;
  sourceStamp: string;
  parserVersion: number;
  ok: boolean;
  skippedLines: number;
  updatedAt: string;
}

export interface CacheSnapshot {
  summaries: SessionSummary[];
  sources: SourceState[];
  /** Present (true) once after the archive, found damaged, was set aside and started afresh. */
  archiveRebuilt?: boolean;
}

/** One search result; `snippet` is HTML escaped by the archive with matches in <mark>. */
export interface SearchHit {
  sessionId: string;
  messageId: string;
  messageIndex: number;
  score: number | null;
  snippet: string;
  title: string;
  agent: string;
}

function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = findBridge();
  if (!bridge) return Promise.reject(new Error("the desktop bridge is not available"));
  return bridge.invoke(command, args) as Promise<T>;
}

export function listLogFiles(): Promise<LogFileEntry[]> {
  return invoke("list_log_files");
}

export function readLogFile(path: string): Promise<string> {
  return invoke("read_log_file", { path });
}

export function loadCacheSnapshot(): Promise<CacheSnapshot> {
  return invoke("load_cache_snapshot");
}

export function cacheSessions(writes: CacheWrite[]): Promise<unknown> {
  return invoke("cache_sessions", { writes });
}

export function pruneCache(keepSourceKeys: string[]): Promise<unknown> {
  return invoke("prune_cache", { keepSourceKeys });
}

export function searchMessages(query: string, limit: number): Promise<SearchHit[]> {
  return invoke("search_messages", { query, limit });
}

export function writeExport(dir: string, filename: string, content: string): Promise<string> {
  // A log can carry an unpaired surrogate as a JSON escape; the native side reads only valid
  // Unicode and would refuse the whole file, so such units are written as U+FFFD.
  return invoke("write_export", { dir, filename, content: toWellFormed(content) });
}

/** Relabels the tray menu; outside the shell nothing is sent, and failures are ignored. */
export async function setTrayLocale(locale: string): Promise<void> {
  if (!findBridge()) return;
  try {
    await invoke("set_tray_locale", { locale });
  } catch {
    // The tray keeps its previous labels.
  }
}

/** The text of a rejection: an error's message, or the value itself as text. */
export function errorText(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === "object" && "message" in reason) {
    return String((reason as { message: unknown }).message);
  }
  return String(reason);
}
