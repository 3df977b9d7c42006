import { describe, expect, it } from "vitest";
import { GROUP_LABEL_HEIGHT, groupByProject, layoutRows, revealScrollTop, rowsInBand, SESSION_ROW_HEIGHT } from "./sessionList";
import { summary } from "./testSupport";

// Projects A, B, A (newest first): two groups, A with two sessions.
const groups = groupByProject([summary("a1", { project: "A" }), summary("b1", { project: "B" }), summary("a2", { project: "A" })]);

describe("layoutRows", () => {
  it("puts each group's label before its sessions and stacks the fixed heights", () => {
    const layout = layoutRows(groups);
    expect(layout.rows.map((row) => (row.kind === "label" ? `${row.project} · ${row.count}` : row.summary.id))).toEqual([
      "A · 2",
      "a1",
      "a2",
      "B · 1",
      "b1",
    ]);
    const L = GROUP_LABEL_HEIGHT;
    const R = SESSION_ROW_HEIGHT;
    expect(layout.tops).toEqual([0, L, L + R, L + 2 * R, 2 * L + 2 * R]);
    expect(layout.height).toBe(2 * L + 3 * R);
    expect(layout.rowOf.get("b1")).toBe(4);
  });
});

describe("rowsInBand", () => {
  const layout = layoutRows(groups);
  const L = GROUP_LABEL_HEIGHT;
  const R = SESSION_ROW_HEIGHT;
  it.each([
    ["the whole list", -100, 10_000, 0, 5],
    ["the first label alone", 0, L, 0, 1],
    ["a band touching a row's bottom edge leaves that row out", L, L + 1, 1, 2],
    ["a band inside one session row", L + 10, L + 20, 1, 2],
    ["the last two rows", L + 2 * R + 1, 10_000, 3, 5],
    ["below the list", 5_000, 6_000, 5, 5],
    ["above the list", -500, -100, 0, 0],
  ])("%s", (_name, from, to, first, end) => {
    expect(rowsInBand(layout, from, to)).toEqual({ first, end });
  });
});

describe("revealScrollTop", () => {
  it.each([
    ["wholly in view", 100, 160, 50, 400, null],
    ["exactly filling the view", 100, 500, 100, 400, null],
    ["above the view: its top edge meets the top", 40, 100, 50, 400, 40],
    ["below the view: its bottom edge meets the bottom", 430, 490, 50, 400, 90],
    ["taller than the view: its top wins", 100, 700, 400, 200, 100],
  ])("%s", (_name, top, bottom, scrollTop, height, expected) => {
    expect(revealScrollTop(top, bottom, scrollTop, height)).toBe(expected);
  });
});
