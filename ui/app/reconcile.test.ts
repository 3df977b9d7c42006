import { describe, expect, it } from "vitest";
import { PARSER_VERSION } from "../parsers/index";
import { applyListChanges, mergeSummaries, reconcileSnapshot, sortByUpdatedDesc } from "./reconcile";
import type { SessionSummary } from "../parsers/index";
import type { ListChange } from "./reconcile";
import { entry, state, summary } from "./testSupport";

describe("reconcileSnapshot", () => {
  const path = "/h/.claude/projects/p/a.jsonl";

  it.each([
    ["same stamp and version", [state(path, "f:10:20", PARSER_VERSION)], false],
    ["parser version 1", [state(path, "f:10:20", 1)], true],
    ["the previous parser version", [state(path, "f:10:20", PARSER_VERSION - 1)], true],
    ["stamp differing only in length", [state(path, "f:10:21", PARSER_VERSION)], true],
    ["no source state", [], true],
    ["a failed state with the same stamp", [{ ...state(path, "f:10:20"), ok: false, skippedLines: 4 }], false],
  ])("%s → dirty %s", (_name, sources, dirty) => {
    const result = reconcileSnapshot([entry(path, "f:10:20")], [], sources);
    expect(result.dirty.length === 1).toBe(dirty);
  });

  it("shows only summaries of listed sources, dirty ones included, in snapshot order", () => {
    const listed = [entry("/b"), entry("/a")];
    const summaries = [
      summary("s1", { sourceKey: "/a" }),
      summary("gone", { sourceKey: "/vanished" }),
      summary("s2", { sourceKey: "", filePath: "/b" }),
    ];
    const result = reconcileSnapshot(listed, summaries, [state("/a")]);
    expect(result.visible.map((s) => s.id)).toEqual(["s1", "s2"]);
    expect(result.dirty.map((e) => e.path)).toEqual(["/b"]);
    expect(result.keepSourceKeys).toEqual(["/b", "/a"]);
  });
});

describe("mergeSummaries", () => {
  it("returns the list itself for no additions", () => {
    const list = [summary("a")];
    expect(mergeSummaries(list, [])).toBe(list);
  });

  it("replaces by id, appends new ones and sorts newest first, stable on ties", () => {
    const list = [
      summary("a", { updatedAt: "2025-03-01T00:00:00.000Z" }),
      summary("b", { updatedAt: "2025-01-01T00:00:00.000Z" }),
      summary("c", { updatedAt: "2025-01-01T00:00:00.000Z" }),
    ];
    const merged = mergeSummaries(list, [
      summary("b", { updatedAt: "2025-04-01T00:00:00.000Z", title: "new b" }),
      summary("d", { updatedAt: "2025-01-01T00:00:00.000Z" }),
    ]);
    expect(merged.map((s) => s.id)).toEqual(["b", "a", "c", "d"]);
    expect(merged[0]!.title).toBe("new b");
    expect(list[1]!.title).toBe("Session b");
  });
});

describe("applyListChanges", () => {
  // The change as the scan made it before: drop, then merge, one source at a time.
  function oneByOne(list: SessionSummary[], changes: ListChange[]): SessionSummary[] {
    for (const { dropId, summary: added } of changes) {
      const kept = dropId === null ? list : list.filter((item) => item.id !== dropId);
      list = added ? mergeSummaries(kept, [added]) : kept;
    }
    return list;
  }

  // A small deterministic generator, so a failing case can be run again.
  function random(seed: number) {
    let state = seed;
    return (below: number) => {
      state = (state * 1103515245 + 12345) % 2147483648;
      return state % below;
    };
  }

  // Few distinct times, so ties are common; the start list is in no particular order, or
  // already sorted as a scan's list is after its first merge.
  it.each([1, 2, 3, 4, 5, 6, 7, 8].flatMap((seed) => [[seed, "any order"], [seed, "sorted"]] as const))(
    "gives the same list as merging one by one (seed %s, start in %s)",
    (seed, order) => {
      const pick = random(seed);
      const time = () => `2025-05-0${1 + pick(3)}T00:00:00.000Z`;
      const id = () => `s${pick(30)}`;
      const made = Array.from({ length: pick(20) }, (_, i) => summary(`s${i}`, { updatedAt: time(), title: `start ${i}` }));
      const start = order === "sorted" ? sortByUpdatedDesc(made) : made;
      const changes: ListChange[] = Array.from({ length: 40 }, (_, i) => ({
        dropId: pick(3) === 0 ? id() : null,
        summary: pick(5) === 0 ? null : summary(id(), { updatedAt: time(), title: `change ${i}` }),
      }));
      const expected = oneByOne(start, changes);
      const before = [...start];
      expect(applyListChanges(start, changes)).toEqual(expected);
      expect(start).toEqual(before);
    },
  );

  it("leaves the list untouched for no changes, and only drops for changes without summaries", () => {
    const list = [summary("a"), summary("b")];
    expect(applyListChanges(list, [])).toBe(list);
    expect(applyListChanges(list, [{ dropId: "a", summary: null }]).map((s) => s.id)).toEqual(["b"]);
  });
});
