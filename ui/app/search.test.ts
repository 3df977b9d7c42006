import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SearchHit } from "./commands";
import { createSearchScheduler, SEARCH_LIMIT } from "./search";

const hit = (sessionId: string): SearchHit => ({
  sessionId,
  messageId: "m-1",
  messageIndex: 1,
  score: -1,
  snippet: "<mark>x</mark>",
  title: "t",
  agent: "codex",
});

function harness(inShell = true) {
  const sent: { query: string; limit: number; answer(hits: SearchHit[]): void; fail(): void }[] = [];
  const hits: SearchHit[][] = [];
  const searching: boolean[] = [];
  const scheduler = createSearchScheduler({
    search: (query, limit) =>
      new Promise((resolve, reject) => sent.push({ query, limit, answer: resolve, fail: () => reject(new Error("x")) })),
    inShell: () => inShell,
    onHits: (h) => hits.push(h),
    onSearching: (s) => searching.push(s),
  });
  return { scheduler, sent, hits, searching };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("search scheduling", () => {
  it("sends one search for the last text, 180 ms after the last change, trimmed", () => {
    const { scheduler, sent } = harness();
    scheduler.setQuery("ab");
    vi.advanceTimersByTime(100);
    scheduler.setQuery(" abc ");
    vi.advanceTimersByTime(179);
    expect(sent).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(sent.map((s) => [s.query, s.limit])).toEqual([["abc", SEARCH_LIMIT]]);
  });

  it.each([
    ["blank text", "   ", true],
    ["outside the shell", "abc", false],
  ])("sends nothing for %s", (_name, query, inShell) => {
    const { scheduler, sent } = harness(inShell);
    scheduler.setQuery(query);
    vi.advanceTimersByTime(1000);
    expect(sent).toHaveLength(0);
  });

  it("drops an answer or failure that a newer query overtook", async () => {
    const { scheduler, sent, hits, searching } = harness();
    scheduler.setQuery("old");
    vi.advanceTimersByTime(180);
    scheduler.setQuery("new");
    sent[0]!.answer([hit("stale")]);
    await vi.advanceTimersByTimeAsync(180);
    expect(hits).toEqual([]);
    sent[1]!.answer([hit("fresh")]);
    await vi.advanceTimersByTimeAsync(0);
    expect(hits).toEqual([[hit("fresh")]]);
    expect(searching).toEqual([true, true, false]);

    scheduler.setQuery("fails");
    await vi.advanceTimersByTimeAsync(180);
    sent[2]!.fail();
    await vi.advanceTimersByTimeAsync(0);
    expect(hits[hits.length - 1]).toEqual([]);
    expect(searching[searching.length - 1]).toBe(false);
  });
});
