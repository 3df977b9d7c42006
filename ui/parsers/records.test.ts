import { describe, expect, it } from "vitest";
import { buildCacheWrite, buildSearchText, PARSER_VERSION, stripControlChars, toCacheSession, toSessionSummary } from "./records";
import { cutUnits } from "./shared/text";
import type { CodeBlock, ParsedMessage, ParsedSession } from "./types";

function msg(fields: Partial<ParsedMessage>): ParsedMessage {
  return { id: "m-0", role: "user", text: "", codeBlocks: [], ...fields };
}

const block: CodeBlock = { lang: "text", code: "x" };

function session(messages: ParsedMessage[]): ParsedSession {
  return {
    id: "codex:/logs/a.jsonl",
    agent: "codex",
    title: "Title",
    project: "proj",
    cwd: "/p/proj",
    startedAt: "2024-01-01T00:00:00.000Z",
    updatedAt: "2024-01-02T00:00:00.000Z",
    messageCount: messages.length,
    userMessageCount: messages.filter((m) => m.role === "user").length,
    filePath: "/logs/a.jsonl",
    messages,
  };
}

describe("stripControlChars", () => {
  it("removes Cc characters except TAB, LF and CR", () => {
    expect(stripControlChars("a\u0000b\u001bc\u0085d\u007fe\t\n\rf\u00a0")).toBe("abcde\t\n\rf\u00a0");
  });
});

describe("buildSearchText", () => {
  it.each<[string, Partial<ParsedMessage>, string]>([
    ["text, control characters and a tool", { text: "Hello\u0000 world", toolName: "Bash", toolInput: "ls" }, "Hello world\nBash\nls"],
    ["only spaces and control characters", { text: "  \u0001\u0002 \t" }, ""],
    ["a text part keeps its trailing spaces", { text: "keep  " }, "keep  "],
    ["thinking after the text", { text: "a", thinking: "b" }, "a\nb"],
    ["blank thinking is left out", { text: "a", thinking: " \n " }, "a"],
    ["a tool name alone", { toolName: "Read" }, "Read"],
    ["a tool input alone", { toolInput: "  {}" }, "{}"],
    ["nothing", {}, ""],
  ])("%s", (_name, fields, expected) => {
    expect(buildSearchText(msg(fields))).toBe(expected);
  });

  it("cuts text and thinking to 16,000 units each and the tool part to 4,000", () => {
    const text = buildSearchText(msg({ text: "a".repeat(20000), thinking: "b".repeat(20000) }));
    expect(text).toBe(`${"a".repeat(16000)}\n${"b".repeat(16000)}`);
    const tool = buildSearchText(msg({ toolName: "Write", toolInput: "c".repeat(5000) }));
    expect(tool).toBe(`Write\n${"c".repeat(3994)}`);
  });

  it("cuts the tool part after trimming it", () => {
    expect(buildSearchText(msg({ toolName: " ".repeat(10), toolInput: "d".repeat(5000) }))).toBe("d".repeat(4000));
    expect(buildSearchText(msg({ toolName: "x".repeat(3999), toolInput: " y" }))).toBe(`${"x".repeat(3999)}\n`);
  });

  // Long texts are stripped only as far as the cut needs: the result must not depend on
  // how much of the text that was.
  it.each<[string, string]>([
    ["control characters halving a long text", "a\u0001".repeat(40000)],
    ["control characters leaving exactly the limit in the first stretch", `${"\u0002".repeat(16000)}${"b".repeat(16000)}${"c".repeat(40000)}`],
    ["a surrogate pair split where the first stretch ends", `${"\u0000".repeat(16000)}${"d".repeat(15999)}\u{1F600}${"e".repeat(50000)}`],
    ["a surrogate pair across a stretch of the text", `${"\u0007".repeat(31999)}${"f".repeat(15999)}\u{1F600}${"g".repeat(50000)}`],
    ["only control characters", "\u0001\u0085".repeat(100000)],
    ["blank after stripping, then text", `${"\u0003 ".repeat(20000)}${"h".repeat(100)}`],
  ])("cuts %s as if the whole text had been stripped", (_name, text) => {
    const whole = cutUnits(stripControlChars(text), 16000);
    const expected = whole.trim().length > 0 ? `${whole}\n${whole}` : "";
    expect(buildSearchText(msg({ text, thinking: text }))).toBe(expected);
  });

  it("never leaves half a surrogate pair at a cut", () => {
    const text = buildSearchText(msg({ text: `${"a".repeat(15999)}\u{1F600}tail` }));
    expect(text).toBe("a".repeat(15999));
  });
});

describe("summaries and cache writes", () => {
  const parsed = session([
    msg({ id: "codex-0", role: "user", text: "q", codeBlocks: [block, block] }),
    msg({ id: "codex-1", role: "tool", text: "  \u0000 " }),
    msg({ id: "codex-2", role: "assistant", text: "a", codeBlocks: [block, block, block] }),
  ]);
  const entry = { agent: "codex", path: "/logs/a.jsonl", stamp: "f:1700000000000:42" };

  it("sums code blocks and defaults the source key and version", () => {
    const summary = toSessionSummary(parsed);
    expect(summary).toStrictEqual({
      id: parsed.id,
      agent: "codex",
      title: "Title",
      project: "proj",
      cwd: "/p/proj",
      startedAt: parsed.startedAt,
      updatedAt: parsed.updatedAt,
      messageCount: 3,
      userMessageCount: 1,
      filePath: "/logs/a.jsonl",
      codeBlockCount: 5,
      sourceKey: "/logs/a.jsonl",
      parserVersion: PARSER_VERSION,
    });
    expect(toSessionSummary(parsed, { sourceKey: "k", sourceStamp: "s", parserVersion: 7 })).toMatchObject({
      sourceKey: "k",
      sourceStamp: "s",
      parserVersion: 7,
    });
  });

  it("builds a write with every message indexed in order", () => {
    const { summary, write } = buildCacheWrite(entry, parsed, 3, true);
    expect(summary).toMatchObject({ sourceKey: entry.path, sourceStamp: entry.stamp, parserVersion: PARSER_VERSION, codeBlockCount: 5 });
    expect(write).toStrictEqual({
      sourceKey: entry.path,
      sourceStamp: entry.stamp,
      parserVersion: PARSER_VERSION,
      ok: true,
      skippedLines: 3,
      session: toCacheSession(summary!),
      messages: [
        { messageId: "codex-0", messageIndex: 0, role: "user", text: "q" },
        { messageId: "codex-1", messageIndex: 1, role: "tool", text: "" },
        { messageId: "codex-2", messageIndex: 2, role: "assistant", text: "a" },
      ],
    });
    expect(Object.keys(write.session!)).toEqual([
      "sessionId", "agent", "title", "project", "cwd", "startedAt", "updatedAt",
      "messageCount", "userMessageCount", "codeBlockCount", "filePath",
    ]);
  });

  it("builds a write without a session for a source that holds none", () => {
    expect(buildCacheWrite(entry, null, 4, true)).toStrictEqual({
      summary: null,
      write: { sourceKey: entry.path, sourceStamp: entry.stamp, parserVersion: PARSER_VERSION, ok: true, skippedLines: 4, session: null, messages: [] },
    });
  });

  it("sends only well-formed Unicode to the archive", () => {
    const broken = session([msg({ id: "x-0", text: "lone \uD800 half" })]);
    broken.title = "T\uDC00";
    const { write } = buildCacheWrite(entry, broken, 0, true);
    expect(write.messages[0]?.text).toBe("lone \uFFFD half");
    expect(write.session?.title).toBe("T\uFFFD");
  });
});
