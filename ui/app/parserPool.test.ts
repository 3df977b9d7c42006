import { describe, expect, it } from "vitest";
import type { ParseRequest, ParseResult } from "../parsers/index";
import { createParserPool, defaultPoolSize, POOL_DISPOSED } from "./parserPool";
import type { WorkerLike } from "./parserPool";

class FakeWorker implements WorkerLike {
  posted: ParseRequest[] = [];
  terminated = false;
  private listeners: { message: ((e: { data: unknown }) => void)[]; error: ((e: { message?: string }) => void)[] } = {
    message: [],
    error: [],
  };
  postMessage(message: ParseRequest) {
    this.posted.push(message);
  }
  terminate() {
    this.terminated = true;
  }
  addEventListener(type: "message" | "error", listener: (event: never) => void) {
    this.listeners[type].push(listener as never);
  }
  reply(data: unknown) {
    for (const listener of this.listeners.message) listener({ data });
  }
  fail(message?: string) {
    for (const listener of this.listeners.error) listener({ message });
  }
  last(): ParseRequest {
    return this.posted[this.posted.length - 1]!;
  }
}

function poolOf(size: number) {
  const workers: FakeWorker[] = [];
  const pool = createParserPool(size, () => {
    const worker = new FakeWorker();
    workers.push(worker);
    return worker;
  });
  return { pool, workers };
}

const result = (skippedLines: number): ParseResult => ({ session: null, warnings: [], skippedLines });
const task = (filePath: string) => ({ agent: "codex", text: "x", filePath });
const empty = { session: null, warnings: [], skippedLines: 0 };

describe("defaultPoolSize", () => {
  it.each([
    [1, 1],
    [2, 1],
    [3, 2],
    [4, 3],
    [5, 4],
    [16, 4],
    [undefined, 1],
    [0, 1],
  ])("%s processors → %s workers", (count, size) => {
    expect(defaultPoolSize(count)).toBe(size);
  });
});

describe("createParserPool", () => {
  it("runs one request per worker, in order, with ids counted over all workers", async () => {
    const { pool, workers } = poolOf(2);
    const answers = [pool.parse(task("a")), pool.parse(task("b")), pool.parse({ ...task("c"), options: { media: "embedded" } })];
    expect(workers.map((w) => w.posted.map((r) => [r.id, r.filePath]))).toEqual([[[1, "a"]], [[2, "b"]]]);
    expect("options" in workers[0]!.last()).toBe(false);

    workers[1]!.reply({ id: 2, result: result(2) });
    expect(workers[1]!.last()).toEqual({ id: 3, agent: "codex", text: "x", filePath: "c", options: { media: "embedded" } });
    workers[0]!.reply({ id: 1, result: result(1) });
    workers[1]!.reply({ id: 3 });
    expect(await Promise.all(answers)).toEqual([result(1), result(2), empty]);
  });

  it("ignores replies with another id and rejects on error replies and error events", async () => {
    const { pool, workers } = poolOf(1);
    const first = pool.parse(task("a"));
    const second = pool.parse(task("b"));
    const third = pool.parse(task("c"));
    const worker = workers[0]!;
    worker.reply({ id: 99, result: result(5) });
    expect(worker.posted).toHaveLength(1);
    worker.reply({ id: 1, error: "bad log" });
    await expect(first).rejects.toThrow("bad log");
    worker.fail();
    await expect(second).rejects.toThrow("parser worker failed");
    worker.fail("boom");
    await expect(third).rejects.toThrow("boom");
    worker.fail("idle errors are ignored");
    const fourth = pool.parse(task("d"));
    worker.reply({ id: 4, error: "", result: result(0) });
    expect(await fourth).toEqual(result(0));
  });

  it("rejects queued jobs on dispose and answers later parses with the empty result", async () => {
    const { pool, workers } = poolOf(1);
    void pool.parse(task("running"));
    const queued = pool.parse(task("queued"));
    pool.dispose();
    await expect(queued).rejects.toThrow(POOL_DISPOSED);
    expect(workers[0]!.terminated).toBe(true);
    await expect(pool.parse(task("late"))).resolves.toEqual(empty);
  });

  it.each([0, -1])("parses on the page with a size of %s, starting no worker", async (size) => {
    let started = 0;
    const pool = createParserPool(size, () => {
      started += 1;
      return new FakeWorker();
    });
    expect(started).toBe(0);
    await expect(pool.parse({ agent: "not-an-agent", text: "", filePath: "/x" })).resolves.toEqual(empty);
  });

  it("falls back to parsing on the page when a worker cannot be created", async () => {
    const made: FakeWorker[] = [];
    const pool = createParserPool(3, () => {
      if (made.length === 1) throw new Error("no workers here");
      const worker = new FakeWorker();
      made.push(worker);
      return worker;
    });
    expect(made[0]!.terminated).toBe(true);
    await expect(pool.parse({ agent: "not-an-agent", text: "", filePath: "/x" })).resolves.toEqual(empty);
  });
});
