import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { buildCacheWrite } from "../parsers/index";
import type { CacheWrite, LogFileEntry, SessionSummary } from "../parsers/index";
import { BRIDGE_NAME } from "./bridge";
import * as commands from "./commands";
import type { CacheSnapshot } from "./commands";
import { createInlineParser } from "./parserPool";
import type { ParserPool } from "./parserPool";
import { CACHE_FLUSH_INTERVAL_MS, runScan, WRITE_BACKLOG_LIMIT } from "./scan";
import type { ScanHost, ScanNotice } from "./scan";
import { entry, state, summary } from "./testSupport";

/** A Claude Code log of one prompt, timed so later numbers sort newer. */
function claudeLog(prompt: string, minute: number, badLines = 0): string {
  const time = `2025-05-01T10:${String(minute).padStart(2, "0")}:00.000Z`;
  const record = { type: "user", cwd: "/work/demo", timestamp: time, message: { role: "user", content: prompt } };
  return [JSON.stringify(record), ...Array.from({ length: badLines }, () => "{not json")].join("\n");
}

const sessionId = (path: string) => `claude-code:${path}`;

/** The native side as the scan sees it, with switches for the failures under test. */
class FakeNative {
  entries: LogFileEntry[] = [];
  snapshot: CacheSnapshot = { summaries: [], sources: [] };
  files = new Map<string, string>();
  unreadable = new Set<string>();
  failingBatches = new Set<number>();
  batches: CacheWrite[][] = [];
  prunes: string[][] = [];
  reads: string[] = [];

  invoke = async (command: string, args: Record<string, unknown>): Promise<unknown> => {
    switch (command) {
      case "list_log_files":
        return this.entries;
      case "load_cache_snapshot":
        return this.snapshot;
      case "read_log_file": {
        const path = args.path as string;
        this.reads.push(path);
        if (this.unreadable.has(path)) throw new Error(`cannot read ${path}`);
        return this.files.get(path) ?? "";
      }
      case "cache_sessions": {
        this.batches.push(args.writes as CacheWrite[]);
        if (this.failingBatches.has(this.batches.length)) throw new Error("database is locked");
        return (args.writes as CacheWrite[]).length;
      }
      case "prune_cache":
        this.prunes.push(args.keepSourceKeys as string[]);
        return 0;
      default:
        throw new Error(`unknown command ${command}`);
    }
  };

  addSource(path: string, text: string, stamp = "f:1:1") {
    this.entries.push(entry(path, stamp));
    this.files.set(path, text);
  }
}

class FakeHost implements ScanHost {
  inShell = true;
  commands = commands;
  sessions: SessionSummary[] = [];
  selected: string | null = null;
  notices: (ScanNotice | null)[] = [];
  detected: Set<string> | null = null;
  dismissed = true;
  recentCleared = 0;
  loadErrorCleared = 0;
  constructor(private readonly parser: ParserPool = createInlineParser()) {}
  pool = () => this.parser;
  setNotice = (notice: ScanNotice | null) => void this.notices.push(notice);
  setNoticeDismissed = (dismissed: boolean) => void (this.dismissed = dismissed);
  clearLoadError = () => void this.loadErrorCleared++;
  setDetectedAgents = (agents: Set<string>) => void (this.detected = agents);
  updateSessions = (update: (list: SessionSummary[]) => SessionSummary[]) => void (this.sessions = update(this.sessions));
  updateSelection = (update: (id: string | null) => string | null) => void (this.selected = update(this.selected));
  clearRecentSessions = () => void this.recentCleared++;
  get notice() {
    return this.notices[this.notices.length - 1];
  }
}

let native: FakeNative;
beforeEach(() => {
  native = new FakeNative();
  (globalThis as Record<string, unknown>)[BRIDGE_NAME] = { invoke: native.invoke };
});
afterEach(() => {
  delete (globalThis as Record<string, unknown>)[BRIDGE_NAME];
  vi.useRealTimers();
});

describe("runScan", () => {
  it("outside the shell only clears the notice", async () => {
    const host = new FakeHost();
    host.inShell = false;
    await runScan(false, host);
    expect(host.notices).toEqual([null]);
    expect(native.reads).toEqual([]);
  });

  it("with an empty listing empties the list, the selection and the notice without pruning", async () => {
    native.snapshot = { summaries: [summary("old")], sources: [state("/gone")] };
    const host = new FakeHost();
    host.sessions = [summary("old")];
    host.selected = "old";
    await runScan(false, host);
    expect(host.sessions).toEqual([]);
    expect(host.selected).toBeNull();
    expect(host.recentCleared).toBe(1);
    expect(host.notices).toEqual([{ kind: "scanning", done: 0, total: 0 }, null]);
    expect(host.dismissed).toBe(false);
    expect(native.prunes).toEqual([]);
    expect([...host.detected!]).toEqual(["claude-code"]);
  });

  it("shows cached sessions, prunes vanished ones and parses only dirty sources", async () => {
    native.addSource("/h/clean.jsonl", claudeLog("clean prompt text", 1), "f:5:5");
    native.addSource("/h/changed.jsonl", claudeLog("changed prompt text", 2), "f:6:7");
    native.addSource("/h/new.jsonl", claudeLog("a brand new prompt", 3));
    const cachedClean = summary(sessionId("/h/clean.jsonl"), { sourceKey: "/h/clean.jsonl" });
    const cachedChanged = summary(sessionId("/h/changed.jsonl"), { sourceKey: "/h/changed.jsonl", title: "stale" });
    const vanished = summary("vanished", { sourceKey: "/h/vanished.jsonl" });
    native.snapshot = {
      summaries: [cachedClean, cachedChanged, vanished],
      sources: [state("/h/clean.jsonl", "f:5:5"), state("/h/changed.jsonl", "f:6:6"), state("/h/vanished.jsonl")],
    };
    const host = new FakeHost();
    await runScan(false, host);

    expect(native.reads).toEqual(["/h/changed.jsonl", "/h/new.jsonl"]);
    expect(native.prunes).toEqual([["/h/clean.jsonl", "/h/changed.jsonl", "/h/new.jsonl"]]);
    expect(host.sessions.map((s) => s.title)).toEqual(["a brand new prompt", "changed prompt text", cachedClean.title]);
    expect(native.batches.flat().map((w) => [w.sourceKey, w.sourceStamp, w.ok])).toEqual([
      ["/h/changed.jsonl", "f:6:7", true],
      ["/h/new.jsonl", "f:1:1", true],
    ]);
    expect(host.selected).toBe(cachedClean.id);
    expect(host.notice).toEqual({ kind: "done", sessions: 3, files: 3, skipped: 0 });
  });

  it("reads nothing when every source is clean, and everything on a forced rescan", async () => {
    native.addSource("/h/a.jsonl", claudeLog("first prompt here", 1));
    native.snapshot = { summaries: [summary(sessionId("/h/a.jsonl"), { sourceKey: "/h/a.jsonl" })], sources: [state("/h/a.jsonl")] };
    const host = new FakeHost();
    await runScan(false, host);
    expect(native.reads).toEqual([]);
    expect(native.batches).toEqual([]);
    expect(host.notice).toEqual({ kind: "done", sessions: 1, files: 1, skipped: 0 });

    await runScan(true, host);
    expect(native.reads).toEqual(["/h/a.jsonl"]);
    expect(host.notice).toEqual({ kind: "done", sessions: 1, files: 1, skipped: 0 });
  });

  it("updates progress at every tenth source and at the last", async () => {
    for (let i = 0; i < 60; i++) native.addSource(`/h/s${i}.jsonl`, claudeLog(`prompt number ${i} text`, i % 60));
    const host = new FakeHost();
    await runScan(false, host);
    const progress = host.notices.filter((n) => n?.kind === "scanning").map((n) => n && "done" in n && [n.done, n.total]);
    expect(progress).toEqual([[0, 0], [10, 60], [20, 60], [30, 60], [40, 60], [50, 60], [60, 60]]);
    expect(host.sessions).toHaveLength(60);
    expect(native.batches.map((b) => b.length).reduce((a, b) => a + b, 0)).toBe(60);
    expect(native.batches.map((b) => b.length)).toEqual([25, 25, 10]);

    native.entries = native.entries.slice(0, 7);
    native.snapshot = { summaries: [], sources: [] };
    const second = new FakeHost();
    await runScan(false, second);
    const steps = second.notices.filter((n) => n?.kind === "scanning").map((n) => n && "done" in n && n.done);
    expect(steps).toEqual([0, 7]);
  });

  it("counts a failed read once and bad lines by their number, keeping the failed source's old entry unwritten", async () => {
    native.addSource("/h/ok.jsonl", claudeLog("a prompt with bad lines", 1, 3));
    native.addSource("/h/locked.jsonl", claudeLog("never read", 2));
    native.unreadable.add("/h/locked.jsonl");
    const old = summary(sessionId("/h/locked.jsonl"), { sourceKey: "/h/locked.jsonl", title: "old locked" });
    native.snapshot = { summaries: [old], sources: [] };
    const host = new FakeHost();
    await runScan(false, host);

    expect(host.notice).toEqual({ kind: "done", sessions: 2, files: 2, skipped: 4 });
    expect(host.sessions.map((s) => s.title)).toContain("old locked");
    expect(native.batches.flat().map((w) => [w.sourceKey, w.skippedLines])).toEqual([["/h/ok.jsonl", 3]]);
  });

  it("drops a source's entry when it now parses to no session, and replaces an entry whose id changed", async () => {
    native.addSource("/h/empty.jsonl", "\n\n");
    native.addSource("/h/renamed.jsonl", claudeLog("renamed session prompt", 5));
    native.snapshot = {
      summaries: [
        summary("was-here", { sourceKey: "/h/empty.jsonl" }),
        summary("old-id", { sourceKey: "/h/renamed.jsonl" }),
      ],
      sources: [],
    };
    const host = new FakeHost();
    host.selected = "was-here";
    await runScan(false, host);
    expect(host.sessions.map((s) => s.id)).toEqual([sessionId("/h/renamed.jsonl")]);
    expect(host.selected).toBe(sessionId("/h/renamed.jsonl"));
    const emptyWrite = native.batches.flat().find((w) => w.sourceKey === "/h/empty.jsonl");
    expect(emptyWrite).toMatchObject({ ok: true, session: null, messages: [] });
  });

  it("counts a failing parse as skipped and keeps sending batches after one fails", async () => {
    for (let i = 0; i < 60; i++) native.addSource(`/h/s${i}.jsonl`, claudeLog(`prompt number ${i} text`, i));
    native.failingBatches.add(1);
    const inline = createInlineParser();
    const pool: ParserPool = {
      parse: (task) => (task.filePath === "/h/s7.jsonl" ? Promise.reject(new Error("parser blew up")) : inline.parse(task)),
      dispose: () => {},
    };
    const host = new FakeHost(pool);
    await runScan(false, host);
    expect(native.batches.length).toBeGreaterThan(1);
    const sent = native.batches.flat().map((w) => w.sourceKey);
    expect(sent).toHaveLength(59);
    expect(sent).not.toContain("/h/s7.jsonl");
    expect(host.notice).toEqual({ kind: "done", sessions: 59, files: 60, skipped: 1 });
  });

  it("sends a short queue when the flush timer fires, before the run ends", async () => {
    vi.useFakeTimers();
    native.addSource("/h/a.jsonl", claudeLog("only prompt here", 1));
    native.addSource("/h/slow.jsonl", claudeLog("slow prompt here", 2));
    let releaseSlow!: () => void;
    const inline = createInlineParser();
    const pool: ParserPool = {
      parse: (task) =>
        task.filePath === "/h/slow.jsonl"
          ? new Promise((resolve) => (releaseSlow = () => resolve(inline.parse(task))))
          : inline.parse(task),
      dispose: () => {},
    };
    const host = new FakeHost(pool);
    const done = runScan(false, host);
    await vi.advanceTimersByTimeAsync(CACHE_FLUSH_INTERVAL_MS);
    expect(native.batches.map((b) => b.map((w) => w.sourceKey))).toEqual([["/h/a.jsonl"]]);
    releaseSlow();
    await vi.runAllTimersAsync();
    await done;
    expect(native.batches.map((b) => b.map((w) => w.sourceKey))).toEqual([["/h/a.jsonl"], ["/h/slow.jsonl"]]);
  });

  it("hands parsed sources to the list once per frame, not once per source", async () => {
    for (let i = 0; i < 10; i++) native.addSource(`/h/s${i}.jsonl`, claudeLog(`prompt number ${i} text`, i));
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
    vi.stubGlobal("cancelAnimationFrame", (handle: number) => void (frames[handle - 1] = () => {}));
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const inline = createInlineParser();
    const pool: ParserPool = {
      parse: async (task) => {
        if (Number(/s(\d+)/.exec(task.filePath)![1]) >= 6) await held;
        return inline.parse(task);
      },
      dispose: () => {},
    };
    const host = new FakeHost(pool);
    const lengths: number[] = [];
    host.updateSessions = (update) => void lengths.push((host.sessions = update(host.sessions)).length);
    const done = runScan(false, host);
    await vi.waitFor(() => expect(host.notices.length).toBeGreaterThan(0));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(lengths).toEqual([0]);
    frames.splice(0).forEach((callback) => callback(0));
    expect(lengths).toEqual([0, 6]);
    release();
    await done;
    vi.unstubAllGlobals();
    expect(lengths).toEqual([0, 6, 10]);
    expect(host.sessions.map((s) => s.title)).toEqual(Array.from({ length: 10 }, (_, i) => `prompt number ${9 - i} text`));
    expect(host.notice).toEqual({ kind: "done", sessions: 10, files: 10, skipped: 0 });
  });

  it("reports a failed listing as an error and keeps the previous list", async () => {
    (globalThis as Record<string, unknown>)[BRIDGE_NAME] = {
      invoke: (command: string) => (command === "list_log_files" ? Promise.resolve([]) : Promise.reject("cache task failed: boom")),
    };
    const host = new FakeHost();
    host.sessions = [summary("kept")];
    await runScan(false, host);
    expect(host.notice).toEqual({ kind: "error", error: "cache task failed: boom" });
    expect(host.sessions.map((s) => s.id)).toEqual(["kept"]);
    expect(host.detected).toBeNull();
  });
});

describe("runScan's ordering and limits", () => {
  /** Wraps the fake native side so a test can hold or fail single commands and see their order. */
  function instrument(hold: Partial<Record<string, () => Promise<unknown>>>) {
    const order: string[] = [];
    const inner = native.invoke;
    (globalThis as Record<string, unknown>)[BRIDGE_NAME] = {
      invoke: async (command: string, args: Record<string, unknown>) => {
        order.push(command);
        const answer = await inner(command, args);
        const held = hold[command];
        if (held) await held();
        return answer;
      },
    };
    return order;
  }

  /** A pool whose parses finish on a later timer turn, counting how many run at once. */
  function countingPool() {
    const inline = createInlineParser();
    const seen = { running: 0, most: 0 };
    const pool: ParserPool = {
      parse: async (task) => {
        seen.most = Math.max(seen.most, ++seen.running);
        await new Promise((resolve) => setTimeout(resolve, 1));
        seen.running -= 1;
        return inline.parse(task);
      },
      dispose: () => {},
    };
    return { pool, seen };
  }

  it.each([
    [10, 4],
    [4, 4],
    [2, 2],
    [1, 1],
  ])("with %s sources to parse runs at most %s at once", async (count, most) => {
    for (let i = 0; i < count; i++) native.addSource(`/h/s${i}.jsonl`, claudeLog(`prompt number ${i} text`, i));
    const { pool, seen } = countingPool();
    const host = new FakeHost(pool);
    await runScan(false, host);
    expect(seen.most).toBe(most);
    expect(host.sessions).toHaveLength(count);
  });

  it("asks for the snapshot after the listing, prunes before the first batch and sends batches one after the other", async () => {
    for (let i = 0; i < 60; i++) native.addSource(`/h/s${i}.jsonl`, claudeLog(`prompt number ${i} text`, i));
    let writing = 0;
    let overlapped = false;
    const order = instrument({
      cache_sessions: async () => {
        overlapped ||= ++writing > 1;
        await new Promise((resolve) => setTimeout(resolve, 5));
        writing -= 1;
      },
    });
    const host = new FakeHost(countingPool().pool);
    await runScan(false, host);
    expect(order.slice(0, 2)).toEqual(["list_log_files", "load_cache_snapshot"]);
    expect(order.indexOf("prune_cache")).toBeLessThan(order.indexOf("cache_sessions"));
    expect(overlapped).toBe(false);
    expect(native.batches.flat()).toHaveLength(60);
    expect(host.notice).toEqual({ kind: "done", sessions: 60, files: 60, skipped: 0 });
  });

  it("shows the cached sessions of listed sources and prunes before anything is read", async () => {
    native.addSource("/h/cached.jsonl", claudeLog("cached prompt text", 1));
    native.addSource("/h/changed.jsonl", claudeLog("changed prompt text", 2), "f:2:2");
    native.snapshot = {
      summaries: [summary("cached", { sourceKey: "/h/cached.jsonl" }), summary("changed", { sourceKey: "/h/changed.jsonl" })],
      sources: [state("/h/cached.jsonl"), state("/h/changed.jsonl")],
    };
    const host = new FakeHost();
    let atFirstRead: string[] | null = null;
    const order = instrument({
      read_log_file: async () => void (atFirstRead ??= host.sessions.map((s) => s.id)),
    });
    await runScan(false, host);
    expect(atFirstRead).toEqual(["cached", "changed"]);
    expect(order.indexOf("prune_cache")).toBeLessThan(order.indexOf("read_log_file"));
    expect(host.sessions.map((s) => s.id)).toEqual([sessionId("/h/changed.jsonl"), "cached"]);
  });

  it("reads no further source while the parsed ones waiting to be written are over the backlog limit", async () => {
    for (let i = 0; i < 10; i++) native.addSource(`/h/s${i}.jsonl`, claudeLog(`prompt number ${i} text`, i));
    // Each parsed source carries a search text as long as the whole limit.
    const text = "x".repeat(WRITE_BACKLOG_LIMIT);
    const inline = createInlineParser();
    const pool: ParserPool = {
      parse: async (task) => {
        const result = await inline.parse({ ...task, cacheFor: undefined });
        const record = buildCacheWrite(task.cacheFor!, result.session, 0, true);
        record.write.messages = [{ messageId: "m", messageIndex: 0, role: "user", text }];
        return { ...result, session: null, cacheRecord: record };
      },
      dispose: () => {},
    };
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    instrument({ cache_sessions: () => held });
    const host = new FakeHost(pool);
    const scan = runScan(false, host);

    // The four reads in flight at the start go out in the first batch, which frees room for
    // four more; their batch cannot go out while the first is still being written.
    await vi.waitFor(() => expect(native.batches).toHaveLength(1), { timeout: 2000 });
    await vi.waitFor(() => expect(native.reads).toHaveLength(8));
    await new Promise((resolve) => setTimeout(resolve, 3 * CACHE_FLUSH_INTERVAL_MS));
    expect(native.reads).toHaveLength(8);
    expect(native.batches).toHaveLength(1);

    release();
    await scan;
    expect(native.reads).toHaveLength(10);
    expect(native.batches.map((batch) => batch.length)).toEqual([4, 4, 2]);
    expect(host.notice).toEqual({ kind: "done", sessions: 10, files: 10, skipped: 0 });
  });

  it.each([
    ["never answers", () => new Promise<never>(() => {})],
    ["fails", () => Promise.reject(new Error("database is locked"))],
  ])("finishes when the prune %s", async (_name, prune) => {
    native.addSource("/h/a.jsonl", claudeLog("a prompt to keep", 1));
    instrument({ prune_cache: prune });
    const host = new FakeHost();
    await runScan(false, host);
    expect(host.notice).toEqual({ kind: "done", sessions: 1, files: 1, skipped: 0 });
    expect(native.batches.flat().map((w) => w.sourceKey)).toEqual(["/h/a.jsonl"]);
  });

  it("keeps a selection that still exists, else takes the first visible session, then the first parsed one", async () => {
    native.addSource("/h/a.jsonl", claudeLog("first cached prompt", 1));
    native.addSource("/h/b.jsonl", claudeLog("second cached prompt", 2));
    native.snapshot = {
      summaries: [summary("cached-b", { sourceKey: "/h/b.jsonl" }), summary("cached-a", { sourceKey: "/h/a.jsonl" })],
      sources: [state("/h/a.jsonl"), state("/h/b.jsonl")],
    };
    const host = new FakeHost();
    host.selected = "cached-a";
    await runScan(false, host);
    expect(host.selected).toBe("cached-a");

    host.selected = "gone";
    await runScan(false, host);
    expect(host.selected).toBe("cached-b");

    // Nothing cached: the first source to finish gives the selection.
    native.snapshot = { summaries: [], sources: [] };
    host.selected = "gone";
    await runScan(false, host);
    expect(host.selected).toBe(sessionId("/h/a.jsonl"));
  });
});
