// The scan's floor: the same commands and the same cache writes as the page's scan (four
// sources in flight, parsed on a pool of worker threads as large as the page's, writes of 25
// or every 250 ms, one batch after the other), driven from Node against the host without a
// page. What the page adds on top of this is the page's own cost.
import { availableParallelism } from "node:os";
import { Worker } from "node:worker_threads";
import { createParserPool, defaultPoolSize } from "../app/parserPool";
import type { WorkerLike } from "../app/parserPool";
import { reconcileSnapshot } from "../app/reconcile";
import { buildCacheWrite } from "../parsers/index";
import type { CacheWrite, LogFileEntry } from "../parsers/index";
import type { CacheSnapshot } from "../app/commands";
import { CACHE_BATCH_SIZE, CACHE_FLUSH_INTERVAL_MS, SCAN_CONCURRENCY } from "../app/scan";

export interface FloorFigures {
  seconds: number;
  parsed: number;
  failed: number;
}

async function invoke<T>(hostUrl: string, command: string, args: object = {}): Promise<T> {
  const response = await fetch(`${hostUrl}/invoke/${command}`, { method: "POST", body: JSON.stringify(args) });
  const text = await response.text();
  if (!response.ok) throw new Error(`${command}: ${text}`);
  return JSON.parse(text) as T;
}

// Worker threads do not inherit tsx's loader, so each one registers it before loading the
// worker script.
function startNodeParser(): WorkerLike {
  const api = import.meta.resolve("tsx/esm/api");
  const entry = new URL("./parseWorker.ts", import.meta.url).href;
  const worker = new Worker(
    `import(${JSON.stringify(api)}).then(({ register }) => { register(); return import(${JSON.stringify(entry)}); })`,
    { eval: true },
  );
  return {
    postMessage: (message) => worker.postMessage(message),
    terminate: () => void worker.terminate(),
    addEventListener: (type: "message" | "error", listener: (event: never) => void) => {
      if (type === "message") worker.on("message", (data: unknown) => (listener as (e: { data: unknown }) => void)({ data }));
      else worker.on("error", (error: Error) => (listener as (e: { message?: string }) => void)({ message: error.message }));
    },
  } as WorkerLike;
}

/** Scans every listed source that the archive does not hold yet, as the page's start-up scan does. */
export async function floorScan(hostUrl: string): Promise<FloorFigures> {
  const started = performance.now();
  const entries = await invoke<LogFileEntry[]>(hostUrl, "list_log_files");
  const snapshot = await invoke<CacheSnapshot>(hostUrl, "load_cache_snapshot");
  const { dirty, keepSourceKeys } = reconcileSnapshot(entries, snapshot.summaries, snapshot.sources);
  void invoke(hostUrl, "prune_cache", { keepSourceKeys }).catch(() => {});

  const pool = createParserPool(defaultPoolSize(availableParallelism()), startNodeParser);
  let queue: CacheWrite[] = [];
  let chain: Promise<unknown> = Promise.resolve();
  const flush = () => {
    if (queue.length === 0) return chain;
    const batch = queue;
    queue = [];
    chain = chain.then(() => invoke(hostUrl, "cache_sessions", { writes: batch })).catch(() => {});
    return chain;
  };
  const timer = setInterval(flush, CACHE_FLUSH_INTERVAL_MS);
  let next = 0;
  let failed = 0;
  const loop = async () => {
    while (next < dirty.length) {
      const entry = dirty[next++]!;
      try {
        const text = await invoke<string>(hostUrl, "read_log_file", { path: entry.path });
        const result = await pool.parse({ agent: entry.agent, text, filePath: entry.path, cacheFor: entry });
        queue.push((result.cacheRecord ?? buildCacheWrite(entry, result.session, result.skippedLines, true)).write);
      } catch {
        failed += 1;
      }
      if (queue.length >= CACHE_BATCH_SIZE) void flush();
    }
  };
  try {
    await Promise.all(Array.from({ length: Math.min(SCAN_CONCURRENCY, dirty.length) }, loop));
    await flush();
  } finally {
    clearInterval(timer);
    pool.dispose();
  }
  return { seconds: (performance.now() - started) / 1000, parsed: dirty.length - failed, failed };
}
