import { describe, expect, it } from "vitest";
import type { ParsedMessage } from "../../parsers/index";
import { parsedSession, summary } from "../testSupport";
import { buildIndexMarkdown, buildSessionMarkdown, escapeLinkText } from "./markdown";

const message = (fields: Partial<ParsedMessage> & Pick<ParsedMessage, "role">): ParsedMessage => ({
  id: "m",
  text: "",
  codeBlocks: [],
  ...fields,
});

const HEADER = [
  "# Fix the build",
  "",
  "- **Agent:** Codex",
  "- **Project:** talvora",
  "- **Working directory:** `/work/talvora`",
  "- **Started:** 2025-03-04T09:00:00.000Z",
  "- **Updated:** 2025-03-04T10:00:00.000Z",
  "- **Messages:** 3",
  "- **Source file:** `/home/u/.codex/sessions/s.jsonl` (read-only \u2014 exported by Talvora, never modified)",
  "",
  "---",
];
const FOOTER = ["", "---", "", "_Exported with Talvora \u2014 local, open source, no cloud._", ""];

function sessionWith(messages: ParsedMessage[], fields: Parameters<typeof parsedSession>[1] = {}) {
  return parsedSession("/home/u/.codex/sessions/s.jsonl", {
    agent: "codex",
    title: "Fix the build",
    project: "talvora",
    cwd: "/work/talvora",
    startedAt: "2025-03-04T09:00:00.000Z",
    updatedAt: "2025-03-04T10:00:00.000Z",
    messageCount: 3,
    messages,
    ...fields,
  });
}

/** The lines between the header and the footer. */
function body(text: string): string[] {
  const lines = text.split("\n");
  expect(lines.slice(0, HEADER.length)).toEqual(HEADER);
  expect(lines.slice(-FOOTER.length)).toEqual(FOOTER);
  return lines.slice(HEADER.length, -FOOTER.length);
}

describe("buildSessionMarkdown", () => {
  it("writes the header, the messages and the footer, ending in one LF", () => {
    const text = buildSessionMarkdown(
      sessionWith([
        message({ role: "user", text: "Why does it fail?" }),
        message({ role: "assistant", text: "Line one\nline two *kept* <b>raw</b>" }),
      ]),
    );
    expect(body(text)).toEqual(["", "## \u{1F464} You", "", "Why does it fail?", "", "", "## \u{1F916} Assistant", "", "Line one", "line two *kept* <b>raw</b>", ""]);
    expect(text.endsWith("cloud._\n")).toBe(true);
  });

  it("leaves out the working directory when there is none, and names unknown agents by id", () => {
    const lines = buildSessionMarkdown(sessionWith([], { cwd: "", agent: "someone-else" })).split("\n");
    expect(lines).not.toContain("- **Working directory:** ``");
    expect(lines[2]).toBe("- **Agent:** someone-else");
    expect(lines[4]).toBe("- **Started:** 2025-03-04T09:00:00.000Z");
  });

  const toolMessage = message({ role: "tool", toolName: "shell", toolInput: '{"cmd":"ls"}', text: "a\nb" });
  const toolCall = message({ role: "assistant", text: "", toolName: "shell", toolInput: '{"cmd":"ls"}' });

  it.each([
    ["a tool message, checkbox off", [toolMessage], false, []],
    [
      "a tool message, checkbox on",
      [toolMessage],
      true,
      ["", "### \u{1F527} Tool: shell", "", "```json", '{"cmd":"ls"}', "```", "", "a", "b", ""],
    ],
    ["a tool message without a name", [message({ role: "tool", text: "out" })], true, ["", "### \u{1F527} Tool: tool", "", "out", ""]],
    ["a tool message with an empty name", [message({ role: "tool", toolName: "" })], true, ["", "### \u{1F527} Tool: ", ""]],
    ["a tool call, checkbox off", [toolCall], false, ["", "## \u{1F916} Assistant", "", "", "> Tool call: `shell`", ""]],
    [
      "a tool call, checkbox on",
      [toolCall],
      true,
      ["", "## \u{1F916} Assistant", "", "", "> Tool call: `shell`", "", "```json", '{"cmd":"ls"}', "```", ""],
    ],
    ["a system note", [message({ role: "system", text: "first\nsecond" })], false, ["", "> first", "second", ""]],
    [
      "images",
      [message({ role: "user", text: "see", images: [{ id: "i1", status: "embedded" }, { id: "i2", status: "remote" }] })],
      false,
      ["", "## \u{1F464} You", "", "see", "", "> Image", "> Image", ""],
    ],
    ["an empty image list", [message({ role: "user", text: "x", images: [] })], false, ["", "## \u{1F464} You", "", "x", ""]],
  ])("%s", (_name, messages, includeToolCalls, expected) => {
    expect(body(buildSessionMarkdown(sessionWith(messages), { includeToolCalls }))).toEqual(expected);
  });

  it("writes thinking only when asked to, which the export never does", () => {
    const session = sessionWith([message({ role: "assistant", text: "answer", thinking: "secret plan" })]);
    expect(buildSessionMarkdown(session)).not.toContain("secret plan");
    expect(buildSessionMarkdown(session, { includeToolCalls: true, includeThinking: false })).not.toContain("secret plan");
    expect(body(buildSessionMarkdown(session, { includeThinking: true }))).toEqual([
      "",
      "## \u{1F916} Assistant",
      "",
      "answer",
      "",
      "",
      "<details><summary>Thinking</summary>",
      "",
      "secret plan",
      "",
      "</details>",
      "",
    ]);
  });
});

describe("escapeLinkText", () => {
  it.each([
    ["plain", "plain"],
    ["[wip] fix [a]", "\\[wip\\] fix \\[a\\]"],
    ["C:\\path", "C:\\\\path"],
    ["\\]", "\\\\\\]"],
  ])("%j becomes %j", (title, expected) => {
    expect(escapeLinkText(title)).toBe(expected);
  });
});

describe("buildIndexMarkdown", () => {
  const at = (day: string) => `2025-03-${day}T10:00:00.000Z`;

  it("groups by project in code-unit order and keeps the list's order inside a group", () => {
    const list = [
      summary("1", { project: "b", title: "One", updatedAt: at("05"), messageCount: 1 }),
      summary("2", { project: "a", title: "Two [draft]", updatedAt: at("04"), agent: "codex" }),
      summary("3", { project: "a b", title: "Three", updatedAt: at("03") }),
      summary("4", { project: "a", title: "Four", updatedAt: at("02") }),
      summary("5", { project: "B", title: "Five", updatedAt: at("01") }),
    ];
    const text = buildIndexMarkdown(list, ["one.md", "two (1).md", "three.md", "four.md", "five.md"]);
    expect(text.split("\n")).toEqual([
      "# Talvora \u2014 Index",
      "",
      "Exported 5 session(s).",
      "",
      "## B",
      "",
      "- [Five](five.md) \u2014 Claude Code, 2025-03-01, 2 messages",
      "",
      "## a",
      "",
      "- [Two \\[draft\\]](two (1).md) \u2014 Codex, 2025-03-04, 2 messages",
      "- [Four](four.md) \u2014 Claude Code, 2025-03-02, 2 messages",
      "",
      "## a b",
      "",
      "- [Three](three.md) \u2014 Claude Code, 2025-03-03, 2 messages",
      "",
      "## b",
      "",
      "- [One](one.md) \u2014 Claude Code, 2025-03-05, 1 messages",
      "",
    ]);
  });

  it("links to the names the files are written under by default", () => {
    const list = [summary("1", { title: "Same", updatedAt: at("01") }), summary("2", { title: "same", updatedAt: at("01") })];
    const text = buildIndexMarkdown(list);
    expect(text).toContain("(2025-03-01-claude-code-Same.md)");
    expect(text).toContain("(2025-03-01-claude-code-same-2.md)");
  });

  it("still writes its heading for an empty list", () => {
    expect(buildIndexMarkdown([])).toBe("# Talvora \u2014 Index\n\nExported 0 session(s).\n");
  });
});
