import { describe, expect, it } from "vitest";
import { summary } from "../testSupport";
import { exportFileName, sanitizeFileName, uniqueExportFileNames } from "./fileNames";

// The names the native writer refuses; no cleaned name may match.
const REFUSED_BY_WRITER = /[/\\:\u0000]|\.\./;

describe("sanitizeFileName", () => {
  it.each([
    ["plain words", "plain-words"],
    ['a<b>c:d/e\\f|g?h*i"j', "a-b-c-d-e-f-g-h-i-j"],
    ["x\u0001y\u001fz", "x-y-z"],
    // Controls become hyphens one by one before white-space runs are joined.
    ["tab\t\there", "tab--here"],
    ["#1 (draft) [wip] 50%", "1-draft-wip-50"],
    // A bracket between blanks goes first, so the blanks join into one hyphen.
    ["a ( b", "a-b"],
    ["nbsp\u00a0ideo\u3000bom\ufeffline\u2028end", "nbsp-ideo-bom-line-end"],
    ["trailing - ", "trailing"],
    ["keeps.single.stops and, punctuation!", "keeps.single.stops-and,-punctuation!"],
    ["del\u007f and c1\u0085 stay", "del\u007f-and-c1\u0085-stay"],
    ["中文 标题", "中文-标题"],
    ["", "session"],
    ["   ", "session"],
    ["#%()[]", "session"],
    ["???", "session"],
  ])("%j becomes %j", (input, expected) => {
    expect(sanitizeFileName(input)).toBe(expected);
  });

  it.each([
    ["wait...what", "wait.what"],
    ["ends with a stop.", "ends-with-a-stop"],
    ["ends in stops and hyphens.-.-", "ends-in-stops-and-hyphens"],
    ["..", "session"],
    ["a . . b", "a-.-.-b"],
  ])("keeps %j writable as %j", (input, expected) => {
    const name = sanitizeFileName(input);
    expect(name).toBe(expected);
    expect(`${name}.md`).not.toMatch(REFUSED_BY_WRITER);
  });

  it("keeps the first 80 units, then drops the hyphens the cut leaves at the end", () => {
    expect(sanitizeFileName("a".repeat(100))).toBe("a".repeat(80));
    expect(sanitizeFileName(`${"a".repeat(79)} tail`)).toBe("a".repeat(79));
    expect(sanitizeFileName(`${"a".repeat(79)}.tail`)).toBe("a".repeat(79));
  });

  it("never cuts a character of two units in half", () => {
    const name = sanitizeFileName(`${"a".repeat(79)}\u{1F600}tail`);
    expect(name).toBe("a".repeat(79));
    expect(sanitizeFileName(`${"a".repeat(78)}\u{1F600}tail`)).toBe(`${"a".repeat(78)}\u{1F600}`);
  });

  it.each([
    ["a lone high surrogate", "fix \ud83d bug", "fix-\ufffd-bug"],
    ["a lone low surrogate", "fix\ude00bug", "fix\ufffdbug"],
    ["a high surrogate at the end", "title\ud83d", "title\ufffd"],
    ["a low surrogate at the start", "\ude00title", "\ufffdtitle"],
    ["two high surrogates before a low one", "\ud83d\ud83d\ude00", "\ufffd\u{1F600}"],
    ["a pair the wrong way round", "\ude00\ud83d", "\ufffd\ufffd"],
    ["a lone surrogate beside a pair", "\u{1F600}\udc00", "\u{1F600}\ufffd"],
    ["a lone surrogate at the cut", `${"a".repeat(79)}\ud83dtail`, `${"a".repeat(79)}\ufffd`],
  ])("replaces %s, so the name is well-formed", (_, input, expected) => {
    const name = sanitizeFileName(input);
    expect(name).toBe(expected);
    // What the bridge does with the text: an ill-formed one would not survive the round trip.
    expect(new TextDecoder().decode(new TextEncoder().encode(name))).toBe(name);
  });
});

describe("exportFileName", () => {
  it.each([
    [{ updatedAt: "2025-03-04T10:00:00.000Z", agent: "codex", title: "Fix: the (flaky) test #12 / retry" }, "2025-03-04-codex-Fix--the-flaky-test-12---retry.md"],
    [{ updatedAt: "2025-03-04T10:00:00.000Z", agent: "claude-code", title: "???" }, "2025-03-04-claude-code.md"],
    [{ updatedAt: "2025-03-04T10:00:00.000Z", agent: "kimi", title: "Release v2." }, "2025-03-04-kimi-Release-v2.md"],
    [{ updatedAt: "not a date", agent: "gemini", title: "t" }, "not-a-date-gemini-t.md"],
    [{ updatedAt: "2025-03-04T10:00:00.000Z", agent: "claude-code", title: "Fix the \ud83d emoji" }, "2025-03-04-claude-code-Fix-the-\ufffd-emoji.md"],
  ])("names %j %j", (session, expected) => {
    expect(exportFileName(session)).toBe(expected);
    expect(expected).not.toMatch(REFUSED_BY_WRITER);
  });
});

describe("uniqueExportFileNames", () => {
  const at = "2025-01-01T00:00:00.000Z";
  const titled = (title: string, id = title) => summary(id, { title, updatedAt: at, agent: "codex" });

  it("numbers names that clash without regard to case, counting on per name", () => {
    const names = uniqueExportFileNames([titled("A", "1"), titled("a", "2"), titled("A", "3"), titled("A-2", "4")]);
    const base = "2025-01-01-codex-";
    expect(names).toEqual([`${base}A.md`, `${base}a-2.md`, `${base}A-3.md`, `${base}A-2-2.md`]);
  });

  it("lower-cases beyond ASCII", () => {
    const names = uniqueExportFileNames([titled("ÉTÉ", "1"), titled("été", "2")]);
    expect(names).toEqual(["2025-01-01-codex-ÉTÉ.md", "2025-01-01-codex-été-2.md"]);
  });

  it("keeps distinct names and the list's order", () => {
    expect(uniqueExportFileNames([titled("b"), titled("a")])).toEqual(["2025-01-01-codex-b.md", "2025-01-01-codex-a.md"]);
    expect(uniqueExportFileNames([])).toEqual([]);
  });
});
