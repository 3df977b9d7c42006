import { describe, expect, it } from "vitest";
import { embeddedPng, readFixture, withoutImages } from "../test-support/fixtures";
import type { ParsedSession } from "../types";
import { parseKimi } from "./kimi";

const PATH = "/home/ana/.kimi/sessions/0a1b/context.jsonl";
const at = (time: string) => `2025-03-01T${time}.000Z`;
const line = (record: unknown) => JSON.stringify(record);
const loopEvent = (event: unknown, time?: string) => line({ type: "context.append_loop_event", time, event });
const messagesOf = (text: string) => parseKimi(text, PATH).session?.messages ?? [];

const expected: ParsedSession = {
  id: `kimi:${PATH}`,
  agent: "kimi",
  title: "Plant the trees",
  project: "orchard",
  cwd: "/srv/kimi/orchard",
  startedAt: at("10:00:00"),
  updatedAt: at("10:02:00"),
  messageCount: 8,
  userMessageCount: 2,
  filePath: PATH,
  messages: [
    { id: "kimi-0", role: "user", text: "Plant the trees", timestamp: at("10:00:01"), images: [embeddedPng("kimi-0-image-1")], codeBlocks: [] },
    // A streamed reply ends when the tool call begins and takes the call's time.
    { id: "kimi-1", role: "assistant", text: "Hello\nWorld", timestamp: at("10:00:05"), thinking: "Rows of five.", codeBlocks: [] },
    { id: "kimi-2", role: "tool", text: "", timestamp: at("10:00:05"), toolName: "plant", toolInput: '{"rows":5}', codeBlocks: [] },
    { id: "kimi-3", role: "tool", text: "planted 5", timestamp: at("10:00:06"), toolName: "plant", codeBlocks: [] },
    { id: "kimi-4", role: "tool", text: "all rows done", toolName: "tool", codeBlocks: [] },
    { id: "kimi-5", role: "assistant", text: "Planted.\n\nAnything else?", timestamp: at("10:01:00"), thinking: "Check the rows.", codeBlocks: [] },
    { id: "kimi-6", role: "user", text: "Use ```py\nprint(1)\n```", timestamp: at("10:01:00"), codeBlocks: [{ lang: "py", code: "print(1)\n" }] },
    // The reply still open when the log ends is added with the last time seen.
    { id: "kimi-7", role: "assistant", text: "Final words", timestamp: at("10:02:00"), codeBlocks: [] },
  ],
};

describe("parseKimi", () => {
  const text = readFixture("kimi", "context.jsonl");

  it("reads the fixture session in both media modes", () => {
    expect(parseKimi(text, PATH, { media: "embedded" })).toStrictEqual({ session: expected, warnings: [], skippedLines: 1 });
    expect(parseKimi(text, PATH)).toStrictEqual({ session: withoutImages(expected), warnings: [], skippedLines: 1 });
  });

  it("reads think parts as thinking and names each result after the call it answers", () => {
    const session = parseKimi(readFixture("kimi", "think-and-results.jsonl"), PATH).session;
    const at9 = (time: string) => `2025-09-12T${time}.000Z`;
    expect(session?.title).toBe("Which rows are empty?");
    expect(session?.messages).toStrictEqual([
      { id: "kimi-0", role: "user", text: "Which rows are empty?", timestamp: at9("08:00:01"), codeBlocks: [] },
      { id: "kimi-1", role: "assistant", text: "Reading the plan.", timestamp: at9("08:00:04"), thinking: "The plan file lists the rows.", codeBlocks: [] },
      { id: "kimi-2", role: "tool", text: "", timestamp: at9("08:00:04"), toolName: "ReadFile", toolInput: '{"path":"plan.md"}', codeBlocks: [] },
      { id: "kimi-3", role: "tool", text: "", timestamp: at9("08:00:05"), toolName: "Shell", toolInput: '{"command":"ls rows"}', codeBlocks: [] },
      { id: "kimi-4", role: "tool", text: "row1\nrow2", timestamp: at9("08:00:06"), toolName: "Shell", codeBlocks: [] },
      { id: "kimi-5", role: "tool", text: "row2 is empty", timestamp: at9("08:00:07"), toolName: "ReadFile", codeBlocks: [] },
      { id: "kimi-6", role: "tool", text: "no such call", timestamp: at9("08:00:08"), toolName: "tool", codeBlocks: [] },
      { id: "kimi-7", role: "assistant", text: "Row 2 is empty.", timestamp: at9("08:00:10"), thinking: "Only row2 is empty.", codeBlocks: [] },
    ]);
  });

  it("keeps a result's own name over the call's", () => {
    const log = [
      loopEvent({ type: "tool.call", toolCallId: "c", name: "Shell" }),
      loopEvent({ type: "tool.result", toolCallId: "c", name: "Bash", result: { output: "ok" } }),
    ].join("\n");
    expect(messagesOf(log).map((m) => m.toolName)).toEqual(["Shell", "Bash"]);
  });

  it.each<[string, unknown]>([
    ["a think that is not a text", { type: "think", think: ["x"] }],
    ["a think that is empty", { type: "think", think: "" }],
    ["a part that only carries a think key", { type: "text", think: "x" }],
  ])("takes nothing from %s", (_name, part) => {
    expect(messagesOf(loopEvent({ type: "content.part", part }))).toEqual([]);
    expect(messagesOf(line({ type: "agent.message.appended", message: { content: [part] } }))).toEqual([]);
  });

  it.each<[string, unknown, unknown]>([
    ["an id that is not a text", { type: "tool.call", toolCallId: 1, name: "Shell" }, { type: "tool.result", toolCallId: 1 }],
    ["a call whose name is not a text", { type: "tool.call", toolCallId: "c", name: 5 }, { type: "tool.result", toolCallId: "c" }],
    ["a result whose id is not a text", { type: "tool.call", toolCallId: "c", name: "Shell" }, { type: "tool.result", toolCallId: ["c"] }],
  ])("names no result after a call when %s", (_name, call, result) => {
    expect(messagesOf([loopEvent(call), loopEvent(result)].join("\n")).map((m) => m.toolName)).toEqual([expect.any(String), "tool"]);
  });

  it("does not end the reply at a tool result", () => {
    const log = [
      loopEvent({ type: "content.part", part: { type: "text", text: "Before " } }),
      loopEvent({ type: "tool.result", result: { content: "r" } }),
      loopEvent({ type: "content.part", part: { type: "text", text: "after" } }),
    ].join("\n");
    expect(messagesOf(log).map((m) => [m.role, m.text])).toEqual([
      ["tool", "r"],
      ["assistant", "Before after"],
    ]);
  });

  it("keeps a reply that is only reasoning, and a log without any time gets the epoch", () => {
    const result = parseKimi(loopEvent({ type: "content.part", part: { type: "reasoning", content: [{ text: "hmm" }] } }), PATH);
    expect(result.session?.messages).toStrictEqual([{ id: "kimi-0", role: "assistant", text: "", thinking: "hmm", codeBlocks: [] }]);
    expect([result.session?.startedAt, result.session?.updatedAt]).toEqual(["1970-01-01T00:00:00.000Z", "1970-01-01T00:00:00.000Z"]);
  });

  it("reads the time from `timestamp` only when `time` gives none", () => {
    const log = [
      line({ type: "turn.prompt", time: "", timestamp: 1700000000, input: "first" }),
      line({ type: "turn.prompt", time: 1700000001, timestamp: 5, input: "second" }),
    ].join("\n");
    expect(messagesOf(log).map((m) => m.timestamp)).toEqual(["2023-11-14T22:13:20.000Z", "2023-11-14T22:13:21.000Z"]);
  });

  it("cuts reasoning and tool texts, never leaving half a surrogate pair", () => {
    const log = [
      loopEvent({ type: "content.part", part: { type: "thinking", text: `${"t".repeat(19999)}\u{1F600}` } }),
      loopEvent({ type: "tool.call", arguments: "a".repeat(2500) }),
      loopEvent({ type: "tool.result", result: { output: "o".repeat(30000) } }),
    ].join("\n");
    const [reply, call, result] = messagesOf(log);
    expect(reply?.thinking).toBe("t".repeat(19999));
    expect([call?.toolInput?.length, result?.text.length, result?.toolInput]).toEqual([2000, 20000, undefined]);
  });

  it("gives no session without a message, and the fallback title without a usable prompt", () => {
    expect(parseKimi(line({ type: "config.update", cwd: "/x" }), PATH).session).toBeNull();
    expect(parseKimi(line({ type: "turn.prompt", input: "continue" }), PATH).session?.title).toBe("Kimi Code session");
  });

  it("reads a streamed part of 40 MB on one line", { timeout: 60_000 }, () => {
    const part = "word ".repeat(8_000_000).trim();
    const result = parseKimi(loopEvent({ type: "content.part", part: { type: "text", text: part } }), PATH);
    expect([result.session?.messages[0]?.text.length, result.skippedLines]).toEqual([part.length, 0]);
  });
});
