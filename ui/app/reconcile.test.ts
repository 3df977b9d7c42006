import { describe, expect, it } from "vitest";
import { PARSER_VERSION } from "../parsers/index";
import { mergeSummaries, reconcileSnapshot } from "./reconcile";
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
