import { describe, expect, it } from "vitest";
import { embeddedPng, readFixture, withoutImages } from "../test-support/fixtures";
import type { ParsedSession } from "../types";
import { parseDsh } from "./dsh";

const PATH = "/home/ana/.dsh/sessions/harbor.jsonl";
const at = (time: string) => `2025-03-01T${time}.000Z`;
const line = (record: unknown) => JSON.stringify(record);
const messagesOf = (text: string) => parseDsh(text, PATH).session?.messages ?? [];

const expected: ParsedSession = {
  id: `dsh:${PATH}`,
  agent: "dsh",
  title: "Harbor build fix",
  project: "harbor",
  cwd: "/home/ana/projects/harbor",
  startedAt: at("10:00:00"),
  updatedAt: at("10:09:00"),
  messageCount: 11,
  userMessageCount: 2,
  filePath: PATH,
  messages: [
    { id: "dsh-0", role: "user", text: "Fix the failing build", timestamp: at("10:00:05"), codeBlocks: [] },
    { id: "dsh-1", role: "assistant", text: "", timestamp: at("10:00:10"), thinking: "Read the log.\n\nThen the Makefile.", codeBlocks: [] },
    { id: "dsh-2", role: "tool", text: "", timestamp: at("10:00:10"), toolName: "shell", toolInput: '{"cmd":"make"}', codeBlocks: [] },
    {
      id: "dsh-3",
      role: "assistant",
      text: "The build fails in main.c:\n```c\nint main(void) { return 1; }\n```",
      timestamp: at("10:00:10"),
      // The reply's images were looked for before its parts added their messages.
      images: [embeddedPng("dsh-1-image-5")],
      codeBlocks: [{ lang: "c", code: "int main(void) { return 1; }\n" }],
    },
    {
      id: "dsh-4",
      role: "tool",
      text: "make: *** [all] Error 1",
      timestamp: at("10:00:15"),
      toolName: "shell",
      images: [{ id: "dsh-4-image-1", status: "remote" }],
      codeBlocks: [],
    },
    { id: "dsh-5", role: "tool", text: "int main(void) { return 1; }", timestamp: at("10:00:20"), toolName: "read", codeBlocks: [] },
    { id: "dsh-6", role: "assistant", text: "", thinking: "The return code is wrong.", codeBlocks: [] },
    { id: "dsh-7", role: "tool", text: "", toolName: "edit", toolInput: "main.c: return 0", codeBlocks: [] },
    { id: "dsh-8", role: "assistant", text: "", thinking: "Done; say so.", codeBlocks: [] },
    {
      id: "dsh-9",
      role: "user",
      text: "Now add a test",
      timestamp: at("10:01:00"),
      images: [{ id: "dsh-9-image-1", status: "unsupported" }],
      codeBlocks: [],
    },
    { id: "dsh-10", role: "assistant", text: "Added ```sh\nmake test\n``` to CI.", codeBlocks: [{ lang: "sh", code: "make test\n" }] },
  ],
};

describe("parseDsh", () => {
  const text = readFixture("dsh", "session.jsonl");

  it("reads the fixture session in both media modes", () => {
    expect(parseDsh(text, PATH, { media: "embedded" })).toStrictEqual({ session: expected, warnings: [], skippedLines: 2 });
    expect(parseDsh(text, PATH)).toStrictEqual({ session: withoutImages(expected), warnings: [], skippedLines: 2 });
  });

  it.each<[string, unknown, boolean]>([
    ["depth 1", 1, false],
    ["depth 0", 0, true],
    ["a depth written as text", "1", true],
  ])("treats a session record of %s as a sub-agent's log: %s", (_name, delegationDepth, hasSession) => {
    const log = [
      line({ type: "user/message", data: { content: "written before the session record" } }),
      line({ type: "session", data: { cwd: "/w", delegationDepth } }),
      line({ type: "user/message", data: { content: "delegated work" } }),
    ].join("\n");
    expect(parseDsh(log, PATH).session !== null).toBe(hasSession);
  });

  it("still counts unreadable lines of a sub-agent's log", () => {
    const log = [line({ type: "session", data: { delegationDepth: 2 } }), "{oops", line({ type: "user/message", data: { content: "x" } })];
    expect(parseDsh(log.join("\n"), PATH)).toStrictEqual({ session: null, warnings: [], skippedLines: 1 });
  });

  it.each<[string, Record<string, unknown>]>([
    ["an ignorable record", { ignorable: true }],
    ["a record whose surface was replaced", { surfaceOp: { op: "replace" } }],
    ["a replaced user message", { type: "user/message", surfaceOp: { op: "replace" } }],
  ])("lets %s move the session's times without adding a message", (_name, fields) => {
    const log = [
      line({ type: "user/message", timestamp: "2025-01-01T00:00:00Z", data: { content: "hello there" } }),
      line({ type: "assistant/message", timestamp: "2025-01-02T00:00:00Z", data: { content: "hidden" }, ...fields }),
    ].join("\n");
    const session = parseDsh(log, PATH).session;
    expect([session?.messageCount, session?.updatedAt]).toEqual([1, "2025-01-02T00:00:00.000Z"]);
  });

  it.each<[string, Record<string, unknown>]>([
    ["an op other than replace", { surfaceOp: { op: "append" } }],
    ["a surfaceOp that is not an object", { surfaceOp: "replace" }],
    ["ignorable written as text", { ignorable: "true" }],
  ])("still reads a record with %s", (_name, fields) => {
    const log = line({ type: "assistant/message", data: { content: "shown" }, ...fields });
    expect(messagesOf(log).map((m) => m.text)).toEqual(["shown"]);
  });

  it("takes the first of the four time keys that gives a time", () => {
    const user = (record: Record<string, unknown>, data: Record<string, unknown>) =>
      line({ type: "user/message", ...record, data: { content: "hi", ...data } });
    const log = [
      user({ timestamp: "", createdAt: 1 }, { timestamp: null, createdAt: 1700000000 }),
      user({ createdAt: 1700000001000 }, { timestamp: true }),
    ].join("\n");
    expect(messagesOf(log).map((m) => m.timestamp)).toEqual(["2023-11-14T22:13:20.000Z", "2023-11-14T22:13:21.000Z"]);
  });

  it("cuts reasoning and tool output to 20,000 units without splitting a surrogate pair", () => {
    const log = [
      line({ type: "assistant/message", data: { content: [{ type: "reasoning", text: `${"r".repeat(19999)}\u{1F600}` }, { type: "tool-call", input: "i".repeat(3000) }] } }),
      line({ type: "tool/result", data: { content: "o".repeat(25000) } }),
    ].join("\n");
    const [thinking, call, result] = messagesOf(log);
    expect(thinking?.thinking).toBe("r".repeat(19999));
    expect([call?.toolName, call?.toolInput?.length, result?.text.length]).toEqual(["tool", 2000, 20000]);
  });

  it("writes a tool call's structured input as compact JSON, and an absent one as the empty text", () => {
    const log = line({
      type: "assistant/message",
      data: { message: { content: [{ type: "tool-call", name: "grep", arguments: { q: "é", n: 2.5 } }, { type: "tool-call" }] } },
    });
    expect(messagesOf(log).map((m) => [m.toolName, m.toolInput])).toEqual([
      ["grep", '{"q":"é","n":2.5}'],
      ["tool", '""'],
    ]);
  });

  it("joins reply parts with line feeds and keeps a reply with only an image", () => {
    const log = [
      line({ type: "assistant/message", data: { content: [{ type: "text", text: "one" }, { content: [{ text: "two" }] }, "bare text"] } }),
      line({ type: "assistant/message", data: { content: [{ type: "image", url: "https://x.test/a.png" }] } }),
    ].join("\n");
    expect(messagesOf(log).map((m) => [m.id, m.text])).toEqual([
      ["dsh-0", "one\ntwo"],
      ["dsh-1", ""],
    ]);
  });

  it("takes a tool result's output from its message, then the data", () => {
    const log = [
      line({ type: "tool/result", data: { content: "from data", message: { toolName: 5, output: "unused" } } }),
      line({ type: "tool_result", data: { toolName: "fallback", message: { content: "", output: "from output" } } }),
    ].join("\n");
    expect(messagesOf(log).map((m) => [m.text, m.toolName])).toEqual([
      ["from data", "tool"],
      ["from output", "fallback"],
    ]);
  });

  it("falls back to the agent's own title", () => {
    expect(parseDsh(line({ type: "user/message", data: { content: "short" } }), PATH).session?.title).toBe("DeepSeek Harness session");
  });

  it("reads a reply of 40 MB on one line", { timeout: 60_000 }, () => {
    const reply = "word ".repeat(8_000_000).trim();
    const result = parseDsh(`${line({ type: "assistant/message", data: { content: [{ type: "text", text: reply }] } })}\n{"type":`, PATH);
    expect([result.session?.messages[0]?.text.length, result.skippedLines]).toEqual([reply.length, 1]);
  });
});
