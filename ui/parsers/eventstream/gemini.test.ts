import { describe, expect, it } from "vitest";
import { embeddedPng, readFixture, withoutImages } from "../test-support/fixtures";
import type { ParsedSession } from "../types";
import { parseGemini, readGeminiRecords } from "./gemini";

const PATH = "/home/ana/.gemini/tmp/abc123/chats/session-2025-04-02.json";
const line = (record: unknown) => JSON.stringify(record);

const documentSession: ParsedSession = {
  id: `gemini:${PATH}`,
  agent: "gemini",
  title: "Explain the parser in detail",
  project: "abc123",
  cwd: "",
  startedAt: "2025-04-02T08:00:00.000Z",
  updatedAt: "2025-04-02T08:00:09.000Z",
  messageCount: 6,
  userMessageCount: 1,
  filePath: PATH,
  messages: [
    { id: "gemini-0", role: "user", text: "Explain the parser\nin detail", timestamp: "2025-04-02T08:00:00.000Z", codeBlocks: [] },
    {
      id: "gemini-1",
      role: "assistant",
      text: "Here is \nhow:\n```ts\nparse()\n```",
      timestamp: "2025-04-02T08:00:05.000Z",
      codeBlocks: [{ lang: "ts", code: "parse()\n" }],
    },
    { id: "gemini-2", role: "tool", text: "", timestamp: "2025-04-02T08:00:05.000Z", toolName: "read_file", toolInput: '{"path":"a.ts"}', codeBlocks: [] },
    { id: "gemini-3", role: "tool", text: "", timestamp: "2025-04-02T08:00:05.000Z", toolName: "tool", toolInput: "raw args", codeBlocks: [] },
    { id: "gemini-4", role: "system", text: "quota exceeded", timestamp: "2025-04-02T08:00:07.000Z", codeBlocks: [] },
    { id: "gemini-5", role: "assistant", text: "", images: [embeddedPng("gemini-5-image-0")], codeBlocks: [] },
  ],
};

const editLogSession: ParsedSession = {
  ...documentSession,
  title: "Summarise the changelog",
  startedAt: "2025-04-02T09:00:00.000Z",
  updatedAt: "2025-04-02T09:00:06.000Z",
  messageCount: 5,
  userMessageCount: 2,
  messages: [
    { id: "gemini-0", role: "user", text: "Summarise the changelog", timestamp: "2025-04-02T09:00:00.000Z", codeBlocks: [] },
    { id: "gemini-1", role: "assistant", text: "Changelog: fixed two bugs.", timestamp: "2025-04-02T09:00:03.000Z", codeBlocks: [] },
    {
      id: "gemini-2",
      role: "user",
      text: "And the date?",
      timestamp: "2025-04-02T09:00:04.000Z",
      images: [{ id: "gemini-2-image-1", status: "remote" }],
      codeBlocks: [],
    },
    { id: "gemini-3", role: "assistant", text: "Last Tuesday.", timestamp: "2025-04-02T09:00:06.000Z", codeBlocks: [] },
    { id: "gemini-4", role: "tool", text: "", timestamp: "2025-04-02T09:00:06.000Z", toolName: "calendar", toolInput: '{"day":"tue"}', codeBlocks: [] },
  ],
};

const thoughtsSession: ParsedSession = {
  ...documentSession,
  title: "Count the TODO lines in src",
  project: "abc123",
  startedAt: "2025-11-03T10:00:00.000Z",
  updatedAt: "2025-11-03T10:00:20.000Z",
  messageCount: 5,
  userMessageCount: 1,
  messages: [
    { id: "gemini-0", role: "user", text: "Count the TODO lines in src", timestamp: "2025-11-03T10:00:00.000Z", codeBlocks: [] },
    {
      id: "gemini-1",
      role: "assistant",
      text: "",
      timestamp: "2025-11-03T10:00:04.000Z",
      thinking: "**Planning the search**\nA grep over src will find them.\n\n**Choosing the tool**",
      codeBlocks: [],
    },
    {
      id: "gemini-2",
      role: "tool",
      text: "src/a.ts:3: // TODO rows\nsrc/b.ts:9: // TODO tray",
      timestamp: "2025-11-03T10:00:04.000Z",
      toolName: "search_file_content",
      toolInput: '{"pattern":"TODO","path":"src"}',
      codeBlocks: [],
    },
    { id: "gemini-3", role: "tool", text: "", timestamp: "2025-11-03T10:00:04.000Z", toolName: "list_directory", toolInput: '{"path":"src"}', codeBlocks: [] },
    {
      id: "gemini-4",
      role: "assistant",
      text: "There are **2** TODO lines.",
      timestamp: "2025-11-03T10:00:20.000Z",
      thinking: "Two matches, one per file.",
      codeBlocks: [],
    },
  ],
};

describe("parseGemini", () => {
  it.each<[string, string, ParsedSession]>([
    ["a pretty-printed chat document", "session-doc.json", documentSession],
    ["a log of $set and $push edits", "session.jsonl", editLogSession],
    ["a chat with thoughts and tool results", "session-thoughts.json", thoughtsSession],
  ])("reads %s in both media modes", (_name, file, session) => {
    const text = readFixture("gemini", file);
    expect(parseGemini(text, PATH, { media: "embedded" })).toStrictEqual({ session, warnings: [], skippedLines: 0 });
    expect(parseGemini(text, PATH)).toStrictEqual({ session: withoutImages(session), warnings: [], skippedLines: 0 });
  });

  it.each<[string, string]>([
    ["a single message record on one line, read as a document", line({ type: "user", content: "hello there, gemini" })],
    ["only system and error records", [line({ type: "system", content: "s" }), line({ type: "error", content: "e" })].join("\n")],
    ["only tool calls", line({ messages: [{ type: "gemini", content: "", toolCalls: [{ name: "ls" }] }] })],
    ["lines that are not JSON", "{not json\n{still not"],
    ["the empty text", "  \n "],
  ])("gives no session and no skipped lines for %s", (_name, text) => {
    expect(parseGemini(text, PATH)).toStrictEqual({ session: null, warnings: [], skippedLines: 0 });
  });

  it.each<[string, string]>([
    ["/home/ana/.gemini/tmp/abc123/chats/session-1.json", "abc123"],
    ["C:\\Users\\ana\\.gemini\\tmp\\f00d\\chats\\session-1.json", "f00d"],
    ["chats/session-1.json", "chats"],
    ["session-1.json", "session-1.json"],
    ["///", "Gemini CLI"],
  ])("names the project of %s %s", (path, project) => {
    expect(parseGemini(line({ messages: [{ type: "user", content: "hi" }] }), path).session?.project).toBe(project);
  });

  const reply = (fields: Record<string, unknown>) => line({ messages: [{ type: "user", content: "hi" }, { type: "gemini", content: "", ...fields }] });
  const replyOf = (fields: Record<string, unknown>) => parseGemini(reply(fields), PATH).session?.messages.slice(1) ?? [];
  it.each<[string, unknown]>([
    ["a text", "thinking"],
    ["a list of texts", ["thinking"]],
    ["thoughts without a text subject or description", [{ subject: 1, description: null }, { subject: " ", description: {} }]],
  ])("takes no thinking from thoughts that are %s", (_name, thoughts) => {
    expect(replyOf({ thoughts })).toEqual([]);
  });

  it.each<[string, unknown, string]>([
    ["a text", "output", ""],
    ["responses without a text output", [{ functionResponse: { response: { output: 5 } } }, { functionResponse: "x" }, { response: { output: "y" } }, null], ""],
    ["two responses", [{ functionResponse: { response: { output: "one" } } }, { functionResponse: { response: { output: "two" } } }], "one\ntwo"],
  ])("reads a tool result that is %s", (_name, result, text) => {
    expect(replyOf({ toolCalls: [{ name: "ls", result }] }).map((m) => [m.role, m.text])).toEqual([["tool", text]]);
  });

  it("cuts a tool result as every tool output is cut", () => {
    const output = `${"o".repeat(19999)}\u{1F600}`;
    const [call] = replyOf({ toolCalls: [{ name: "cat", result: [{ functionResponse: { response: { output } } }] }] });
    expect(call?.text).toBe("o".repeat(19999));
  });

  it("reads thoughts only on the model's messages", () => {
    const text = line({ messages: [{ type: "user", content: "hi there", thoughts: [{ subject: "s", description: "d" }] }] });
    expect(parseGemini(text, PATH).session?.messages).toStrictEqual([{ id: "gemini-0", role: "user", text: "hi there", codeBlocks: [] }]);
  });

  it("reads a document whose $set carries the whole list", () => {
    const document = line({ type: "$set", key: "messages", value: [{ type: "user", content: "a" }, 5, { type: "Model", content: "b" }] });
    expect(readGeminiRecords(document)).toEqual([
      { type: "user", content: "a" },
      { type: "Model", content: "b" },
    ]);
  });

  it("reads a broken document line by line instead", () => {
    const text = `{"messages": [\n{"type":"user","content":"from the lines"}\n`;
    expect(readGeminiRecords(text)).toEqual([{ type: "user", content: "from the lines" }]);
  });

  it("passes over a tool call too deeply nested to write, keeping the rest", () => {
    const deep = `${"[".repeat(200000)}${"]".repeat(200000)}`;
    const text = `{"messages":[{"type":"user","content":"before"},{"type":"gemini","content":"x","toolCalls":[{"args":${deep}}]},{"type":"gemini","content":"after"}]}`;
    const texts = parseGemini(text, PATH).session?.messages.map((m) => m.text) ?? [];
    expect([texts[0], texts[1], texts[texts.length - 1]]).toEqual(["before", "x", "after"]);
  });

  it("reads a document of 40 MB on one line", { timeout: 60_000 }, () => {
    const prompt = "word ".repeat(8_000_000).trim();
    const result = parseGemini(line({ messages: [{ type: "user", content: prompt }] }), PATH);
    expect(result.session?.messages[0]?.text.length).toBe(prompt.length);
  });
});
