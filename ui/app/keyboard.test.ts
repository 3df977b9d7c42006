import { describe, expect, it } from "vitest";
import { keyAction, preventsDefault } from "./keyboard";
import type { KeyContext } from "./keyboard";

const base: KeyContext = {
  key: "",
  inTextField: false,
  dialogOpen: false,
  filteredIds: ["a", "b", "c"],
  selectedId: null,
  hasSelectedSummary: false,
};

describe("keyAction", () => {
  it.each<[string, Partial<KeyContext>, ReturnType<typeof keyAction>]>([
    ["/ elsewhere focuses the search", { key: "/" }, { kind: "focusSearch" }],
    ["/ in the search field is typed", { key: "/", inTextField: true }, { kind: "none" }],
    ["Escape in the search field only blurs", { key: "Escape", inTextField: true }, { kind: "blurSearch" }],
    ["Escape elsewhere clears the query", { key: "Escape" }, { kind: "clearQuery" }],
    ["j without selection takes the first", { key: "j" }, { kind: "select", id: "a" }],
    ["k without selection takes the first", { key: "k" }, { kind: "select", id: "a" }],
    ["j moves down", { key: "j", selectedId: "a" }, { kind: "select", id: "b" }],
    ["j on the last keeps it", { key: "j", selectedId: "c" }, { kind: "select", id: "c" }],
    ["k on the first keeps it", { key: "k", selectedId: "a" }, { kind: "select", id: "a" }],
    ["j with a selection hidden by the filter takes the first", { key: "j", selectedId: "zz" }, { kind: "select", id: "a" }],
    ["j on an empty list does nothing", { key: "j", filteredIds: [] }, { kind: "none" }],
    ["J is not j", { key: "J" }, { kind: "none" }],
    ["e exports the selected session", { key: "e", hasSelectedSummary: true }, { kind: "exportSelected" }],
    ["e without a selected summary does nothing", { key: "e" }, { kind: "none" }],
    ["any key while the update dialog is open does nothing", { key: "/", dialogOpen: true }, { kind: "none" }],
  ])("%s", (_name, context, expected) => {
    expect(keyAction({ ...base, ...context })).toEqual(expected);
  });

  it("prevents the default only for /, j, k and e when they act", () => {
    expect(preventsDefault({ kind: "focusSearch" }, "/")).toBe(true);
    expect(preventsDefault({ kind: "select", id: "a" }, "k")).toBe(true);
    expect(preventsDefault({ kind: "exportSelected" }, "e")).toBe(true);
    expect(preventsDefault({ kind: "clearQuery" }, "Escape")).toBe(false);
    expect(preventsDefault({ kind: "none" }, "j")).toBe(false);
  });
});
