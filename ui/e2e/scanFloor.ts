// The scan's floor: the page's own scan, with its commands sent from Node to the host, its
// parses on a pool of worker threads as large as the page's, and no page to keep the list or
// show the notices. What the page adds on top of this is the page's own cost.
import { availableParallelism } from "node:os";
import { Worker } from "node:worker_threads";
import { createParserPool, defaultPoolSize } from "../app/parserPool";
import type { WorkerLike } from "../app/parserPool";
import type { LogFileEntry } from "../parsers/index";
import type { CacheSnapshot } from "../app/commands";
import { runScan } from "../app/scan";
import type { ScanHost } from "../app/scan";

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
  const pool = createParserPool(defaultPoolSize(availableParallelism()), startNodeParser);
  let read = 0;
  let failed = 0;
  const counted = <T>(work: Promise<T>) =>
    work.catch((failure: unknown) => {
      failed += 1;
      throw failure;
    });
  let failure: string | null = null;
  const host: ScanHost = {
    inShell: true,
    commands: {
      listLogFiles: () => invoke<LogFileEntry[]>(hostUrl, "list_log_files"),
      loadCacheSnapshot: () => invoke<CacheSnapshot>(hostUrl, "load_cache_snapshot"),
      readLogFile: (path) => {
        read += 1;
        return counted(invoke<string>(hostUrl, "read_log_file", { path }));
      },
      cacheSessions: (writes) => invoke(hostUrl, "cache_sessions", { writes }),
      pruneCache: (keepSourceKeys) => invoke(hostUrl, "prune_cache", { keepSourceKeys }),
    },
    pool: () => ({ parse: (task) => counted(pool.parse(task)), dispose: () => {} }),
    setNotice: (notice) => void (notice?.kind === "error" && (failure = notice.error)),
    setNoticeDismissed: () => {},
    clearLoadError: () => {},
    setDetectedAgents: () => {},
    // Keeping the list is the page's work.
    updateSessions: () => {},
    updateSelection: () => {},
    clearRecentSessions: () => {},
  };
  try {
    await runScan(false, host);
  } finally {
    pool.dispose();
  }
  if (failure !== null) throw new Error(`floor scan: ${failure}`);
  return { seconds: (performance.now() - started) / 1000, parsed: read - failed, failed };
}
