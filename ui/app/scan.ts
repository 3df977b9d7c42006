// The scan: from the listed log sources and the archive's snapshot to the session list.
// Cached sessions of sources that still exist are shown at once; only changed sources (all
// of them on a forced rescan) are read and parsed, and their results are written back to
// the archive in batches while being merged into the visible list.
import { buildCacheWrite } from "../parsers/index";
import type { CacheRecord, CacheWrite, LogFileEntry, SessionSummary } from "../parsers/index";
import { errorText } from "./commands";
import type { CacheSnapshot } from "./commands";
import type { ParserPool } from "./parserPool";
import { applyListChanges, reconcileSnapshot, summarySourceKey } from "./reconcile";
import type { ListChange } from "./reconcile";

export const SCAN_CONCURRENCY = 4;
export const CACHE_BATCH_SIZE = 25;
export const CACHE_FLUSH_INTERVAL_MS = 250;
export const SCAN_PROGRESS_STEP = 10;
/**
 * Search text (in UTF-16 code units) that parsed sources may hold while they wait to be sent
 * to the archive; past it, no further source is read until a batch has gone out. The archive
 * writes more slowly than the workers parse, and without a bound every parsed source of a
 * large home would wait in memory for its turn.
 */
export const WRITE_BACKLOG_LIMIT = 16 * 1024 * 1024;
/** Longest wait for a frame before parsed sources reach the list (a hidden window draws none). */
export const LIST_FLUSH_FALLBACK_MS = 100;

export type ScanNotice =
  | { kind: "scanning"; done: number; total: number }
  | { kind: "done"; sessions: number; files: number; skipped: number; archiveRebuilt?: true }
  | { kind: "error"; error: string };

/** The commands the scan sends. */
export interface ScanCommands {
  listLogFiles(): Promise<LogFileEntry[]>;
  loadCacheSnapshot(): Promise<CacheSnapshot>;
  readLogFile(path: string): Promise<string>;
  cacheSessions(writes: CacheWrite[]): Promise<unknown>;
  pruneCache(keepSourceKeys: string[]): Promise<unknown>;
}

type Update<T> = (update: (current: T) => T) => void;

/** What the scan reads and changes of the page's state. */
export interface ScanHost {
  inShell: boolean;
  commands: ScanCommands;
  pool(): ParserPool;
  setNotice(notice: ScanNotice | null): void;
  setNoticeDismissed(dismissed: boolean): void;
  clearLoadError(): void;
  setDetectedAgents(agents: Set<string>): void;
  updateSessions: Update<SessionSummary[]>;
  updateSelection: Update<string | null>;
  clearRecentSessions(): void;
}

export async function runScan(force: boolean, host: ScanHost): Promise<void> {
  if (!host.inShell) {
    host.setNotice(null);
    return;
  }
  host.setNoticeDismissed(false);
  host.setNotice({ kind: "scanning", done: 0, total: 0 });
  host.clearLoadError();
  try {
    await scanSources(force, host);
  } catch (failure) {
    host.setNotice({ kind: "error", error: errorText(failure) });
  }
}

async function scanSources(force: boolean, host: ScanHost): Promise<void> {
  const entries = await host.commands.listLogFiles();
  const snapshot = await host.commands.loadCacheSnapshot();
  // A damaged archive was replaced by an empty one: the notice says why everything is parsed.
  const rebuilt = snapshot.archiveRebuilt === true ? { archiveRebuilt: true as const } : {};

  const agents = new Set<string>();
  for (const entry of entries) agents.add(entry.agent);
  for (const summary of snapshot.summaries) agents.add(summary.agent);
  host.setDetectedAgents(agents);

  if (entries.length === 0) {
    host.updateSessions(() => []);
    host.clearRecentSessions();
    host.updateSelection(() => null);
    host.setNotice(null);
    return;
  }

  const { dirty, visible, keepSourceKeys } = reconcileSnapshot(entries, snapshot.summaries, snapshot.sources);
  host.updateSessions(() => visible);
  host.updateSelection((selected) => keepOrFirst(selected, visible.map((summary) => summary.id)));
  host.commands.pruneCache(keepSourceKeys).catch(() => {});

  const toParse = force ? entries : dirty;
  if (toParse.length === 0) {
    host.setNotice({ kind: "done", sessions: visible.length, files: entries.length, skipped: 0, ...rebuilt });
    return;
  }

  const { ids, skipped } = await parseSources(toParse, visible, host);
  const order = [...ids];
  host.updateSelection((selected) => keepOrFirst(selected, order));
  host.setNotice({ kind: "done", sessions: ids.size, files: entries.length, skipped, ...rebuilt });
}

function keepOrFirst(selected: string | null, ids: readonly string[]): string | null {
  if (selected !== null && ids.includes(selected)) return selected;
  return ids[0] ?? null;
}

/** The ids of the sessions in the list after the run (visible ones first), and the skipped count. */
interface ScanOutcome {
  ids: Set<string>;
  skipped: number;
}

async function parseSources(toParse: LogFileEntry[], visible: SessionSummary[], host: ScanHost): Promise<ScanOutcome> {
  const oldBySource = new Map<string, SessionSummary>();
  for (const summary of visible) oldBySource.set(summarySourceKey(summary), summary);
  const ids = new Set(visible.map((summary) => summary.id));
  let skipped = 0;

  const total = toParse.length;
  const batches = createWriteBatcher(host.commands.cacheSessions);
  const list = createListMerger(host.updateSessions);
  let done = 0;
  let next = 0;

  const parseOne = async (entry: LogFileEntry) => {
    const outcome = await readAndParse(entry, host);
    skipped += outcome ? outcome.skippedLines : 1;
    if (outcome) {
      batches.queue(outcome.record.write);
      list.add(listChange(outcome.record.summary, oldBySource.get(entry.path), ids));
    }

    done += 1;
    if (done % SCAN_PROGRESS_STEP === 0 || done === total) host.setNotice({ kind: "scanning", done, total });
    if (batches.size() >= CACHE_BATCH_SIZE) batches.flush();
  };

  const loop = async () => {
    for (;;) {
      await batches.room();
      if (next >= total) return;
      const entry = toParse[next++]!;
      await parseOne(entry);
    }
  };

  const timer = setInterval(() => batches.flush(), CACHE_FLUSH_INTERVAL_MS);
  try {
    const loops = Array.from({ length: Math.min(SCAN_CONCURRENCY, total) }, loop);
    await Promise.all(loops);
    list.flush();
    await batches.flush();
  } finally {
    list.flush();
    clearInterval(timer);
  }
  return { ids, skipped };
}

interface ParseOutcome {
  record: CacheRecord;
  skippedLines: number;
}

/** The parsed source's record, or null when it could not be read or parsed. */
async function readAndParse(entry: LogFileEntry, host: ScanHost): Promise<ParseOutcome | null> {
  try {
    const text = await host.commands.readLogFile(entry.path);
    const result = await host.pool().parse({ agent: entry.agent, text, filePath: entry.path, cacheFor: entry });
    const record = result.cacheRecord ?? buildCacheWrite(entry, result.session, result.skippedLines, true);
    return { record, skippedLines: result.skippedLines };
  } catch {
    return null;
  }
}

/** What a parsed source changes in the list; the id set follows at once. */
function listChange(summary: SessionSummary | null, old: SessionSummary | undefined, ids: Set<string>): ListChange {
  const dropOld = old !== undefined && (summary === null || old.id !== summary.id);
  if (dropOld) ids.delete(old.id);
  if (summary) ids.add(summary.id);
  return { dropId: dropOld ? old.id : null, summary };
}

/**
 * Collects the parsed sources' list changes and hands them to the page together, at most
 * once per animation frame: the list still fills while the scan runs, but the page renders
 * it once per frame instead of once per source. The changes apply in the order the sources
 * finished, so the list ends exactly as if each had been merged on its own.
 */
function createListMerger(update: Update<SessionSummary[]>) {
  let pending: ListChange[] = [];
  let cancel: (() => void) | null = null;
  const flush = () => {
    cancel?.();
    cancel = null;
    if (pending.length === 0) return;
    const changes = pending;
    pending = [];
    update((current) => applyListChanges(current, changes));
  };
  return {
    add(change: ListChange) {
      pending.push(change);
      cancel ??= onNextFrame(flush);
    },
    flush,
  };
}

/** Runs `callback` at the next animation frame, or after the fallback wait if that comes first. */
function onNextFrame(callback: () => void): () => void {
  const timer = setTimeout(callback, LIST_FLUSH_FALLBACK_MS);
  const frame = typeof requestAnimationFrame === "function" ? requestAnimationFrame(callback) : null;
  return () => {
    clearTimeout(timer);
    if (frame !== null) cancelAnimationFrame(frame);
  };
}

/**
 * Queues cache writes and sends them in strictly sequential batches: each batch goes out
 * only after the previous one has settled, and a failed batch does not stop later ones
 * (its sources keep their old states and are parsed again by the next scan). It also keeps
 * the size of the writes not yet handed to `send`, and `room()` waits while that is over
 * the backlog limit.
 */
function createWriteBatcher(send: (writes: CacheWrite[]) => Promise<unknown>) {
  let pending: CacheWrite[] = [];
  let pendingUnits = 0;
  let chain: Promise<void> = Promise.resolve();
  let backlog = 0;
  const waiting: (() => void)[] = [];
  const handedOver = (units: number) => {
    backlog -= units;
    if (backlog < WRITE_BACKLOG_LIMIT) for (const resume of waiting.splice(0)) resume();
  };
  return {
    queue(write: CacheWrite) {
      const units = textUnits(write);
      pending.push(write);
      pendingUnits += units;
      backlog += units;
    },
    size: () => pending.length,
    room(): Promise<void> {
      if (backlog < WRITE_BACKLOG_LIMIT) return Promise.resolve();
      return new Promise((resume) => waiting.push(resume));
    },
    flush(): Promise<void> {
      if (pending.length === 0) return chain;
      const batch = pending;
      const units = pendingUnits;
      pending = [];
      pendingUnits = 0;
      chain = chain
        .then(() => {
          try {
            return send(batch);
          } finally {
            handedOver(units);
          }
        })
        .then(
          () => {},
          () => {},
        );
      return chain;
    },
  };
}

function textUnits(write: CacheWrite): number {
  let units = 0;
  for (const message of write.messages) units += message.text.length;
  return units;
}
