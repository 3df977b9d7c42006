// The page's pool of parser workers, shared by the scan, the viewer and export: one
// first-in, first-out queue, and each worker runs one request at a time. Without worker
// support the parsers run on the page's own thread instead.
import { runParseRequest } from "../parsers/index";
import { createParserWorker } from "./parser-worker";
import type { LogFileEntry, ParseOptions, ParseReply, ParseRequest, ParseResult } from "../parsers/index";

export interface ParseTask {
  agent: string;
  text: string;
  filePath: string;
  options?: ParseOptions;
  /** Asks for the source's summary and archive record instead of its session. */
  cacheFor?: LogFileEntry;
}

export interface ParserPool {
  parse(task: ParseTask): Promise<ParseResult>;
  dispose(): void;
}

/** The part of a Worker the pool relies on, so tests can hand in a fake. */
export interface WorkerLike {
  postMessage(message: ParseRequest): void;
  terminate(): void;
  addEventListener(type: "message", listener: (event: { data: unknown }) => void): void;
  addEventListener(type: "error", listener: (event: { message?: string }) => void): void;
}

export type WorkerFactory = () => WorkerLike;

export const POOL_DISPOSED = "parser pool disposed";
const WORKER_FAILED = "parser worker failed";

export function emptyParseResult(): ParseResult {
  return { session: null, warnings: [], skippedLines: 0 };
}

/** One fewer worker than processors, between one and four. */
export function defaultPoolSize(processors: number | undefined = globalThis.navigator?.hardwareConcurrency): number {
  const count = processors && processors > 0 ? processors : 2;
  return Math.max(1, Math.min(4, count - 1));
}

function startParserWorker(): WorkerLike {
  return createParserWorker() as unknown as WorkerLike;
}

function workersSupported(): boolean {
  return typeof globalThis.Worker === "function";
}

export function createInlineParser(): ParserPool {
  return {
    parse: (task) => new Promise<ParseResult>((resolve) => resolve(runParseRequest(task))),
    dispose: () => {},
  };
}

interface Job {
  task: ParseTask;
  resolve(result: ParseResult): void;
  reject(error: Error): void;
}

interface Slot {
  worker: WorkerLike;
  job: Job | null;
  requestId: number;
}

export function createParserPool(
  size: number = defaultPoolSize(),
  startWorker: WorkerFactory | null = null,
): ParserPool {
  const factory = startWorker ?? (workersSupported() ? startParserWorker : null);
  if (!factory || size <= 0) return createInlineParser();

  const slots: Slot[] = [];
  const queue: Job[] = [];
  let disposed = false;
  let nextId = 1;

  const dispatch = () => {
    if (disposed) return;
    for (const slot of slots) {
      if (queue.length === 0) return;
      if (slot.job) continue;
      const job = queue.shift()!;
      slot.job = job;
      slot.requestId = nextId++;
      const request: ParseRequest = { id: slot.requestId, agent: job.task.agent, text: job.task.text, filePath: job.task.filePath };
      if (job.task.options) request.options = job.task.options;
      if (job.task.cacheFor) request.cacheFor = job.task.cacheFor;
      slot.worker.postMessage(request);
    }
  };

  const finish = (slot: Slot, settle: (job: Job) => void) => {
    const job = slot.job!;
    slot.job = null;
    settle(job);
    dispatch();
  };

  const attach = (slot: Slot) => {
    slot.worker.addEventListener("message", (event) => {
      const reply = event.data as Partial<ParseReply> | null;
      if (!slot.job || !reply || reply.id !== slot.requestId) return;
      if (typeof reply.error === "string" && reply.error !== "") {
        const text = reply.error;
        finish(slot, (job) => job.reject(new Error(text)));
      } else {
        const result = reply.result ?? emptyParseResult();
        finish(slot, (job) => job.resolve(result));
      }
    });
    slot.worker.addEventListener("error", (event) => {
      if (!slot.job) return;
      const text = event.message || WORKER_FAILED;
      finish(slot, (job) => job.reject(new Error(text)));
    });
  };

  try {
    for (let i = 0; i < size; i++) {
      const slot: Slot = { worker: factory(), job: null, requestId: 0 };
      slots.push(slot);
      attach(slot);
    }
  } catch {
    for (const slot of slots) slot.worker.terminate();
    return createInlineParser();
  }

  return {
    parse(task) {
      if (disposed) return Promise.resolve(emptyParseResult());
      return new Promise<ParseResult>((resolve, reject) => {
        queue.push({ task, resolve, reject });
        dispatch();
      });
    },
    dispose() {
      disposed = true;
      for (const slot of slots) slot.worker.terminate();
      for (const job of queue.splice(0)) job.reject(new Error(POOL_DISPOSED));
    },
  };
}
