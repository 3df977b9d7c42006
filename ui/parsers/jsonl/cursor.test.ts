import { describe, expect, it } from "vitest";
import { readFixture, withoutImages } from "../test-support/fixtures";
import type { ParsedMessage, ParsedSession } from "../types";
import { parseCursor } from "./cursor";

const path = "/home/dev/.cursor/projects/p/agent-transcripts/t1.jsonl";

const expected: ParsedSession = {
  id: `cursor:${path}`,
  agent: "cursor",
  title: "Rename the helper function",
  project: "cursor-proj",
  cwd: "/home/dev/cursor-proj",
  startedAt: "2025-05-05T08:00:00.000Z",
  updatedAt: "2025-05-05T08:00:02.000Z",
  messageCount: 6,
  userMessageCount: 2,
  filePath: path,
  messages: [
    { id: "cursor-0", role: "user", text: "Rename the helper function", timestamp: "2025-05-05T08:00:00.000Z", codeBlocks: [] },
    {
      id: "cursor-1",
      role: "assistant",
      text: "Renamed it.",
      timestamp: "2025-05-05T08:00:01.000Z",
      images: [{ id: "cursor-1-image-1", status: "remote" }],
      codeBlocks: [],
    },
    { id: "cursor-2", role: "tool", text: "", timestamp: "2025-05-05T08:00:02.000Z", toolName: "edit_file", toolInput: '"src/a.ts"', codeBlocks: [] },
    { id: "cursor-3", role: "tool", text: "```\nmatch\n```", toolName: "grep", toolInput: '{"q":"x"}', codeBlocks: [{ lang: "text", code: "match\n" }] },
    { id: "cursor-4", role: "user", text: "generic", codeBlocks: [] },
    { id: "cursor-5", role: "assistant", text: "zero input", codeBlocks: [] },
  ],
};

describe("parseCursor", () => {
  const text = readFixture("cursor", "transcript.jsonl");

  it("reads the whole session with embedded images", () => {
    expect(parseCursor(text, path, { media: "embedded" })).toStrictEqual({ session: expected, warnings: [], skippedLines: 1 });
  });

  it("reads the same messages without images by default", () => {
    expect(parseCursor(text, path)).toStrictEqual({ session: withoutImages(expected), warnings: [], skippedLines: 1 });
  });
});

describe("parseCursor on agent transcripts", () => {
  const transcriptPath = "/home/dev/.cursor/projects/p/agent-transcripts/t2.jsonl";
  const epoch = "1970-01-01T00:00:00.000Z";

  it("takes the role from the record when its message has none", () => {
    const text = readFixture("cursor", "agent-transcript.jsonl");
    expect(parseCursor(text, transcriptPath)).toStrictEqual({
      session: {
        id: `cursor:${transcriptPath}`,
        agent: "cursor",
        title: "Move the date helpers into their own module",
        project: "Unknown project",
        cwd: "",
        startedAt: epoch,
        updatedAt: epoch,
        messageCount: 5,
        userMessageCount: 3,
        filePath: transcriptPath,
        messages: [
          { id: "cursor-0", role: "user", text: "<user_query>\nMove the date helpers into their own module\n</user_query>", codeBlocks: [] },
          { id: "cursor-1", role: "assistant", text: "I will move them into `dates.ts`.", codeBlocks: [] },
          {
            id: "cursor-2",
            role: "assistant",
            text: 'Moved both helpers.\n```ts\nexport { formatDay } from "./dates";\n```',
            codeBlocks: [{ lang: "ts", code: 'export { formatDay } from "./dates";\n' }],
          },
          { id: "cursor-3", role: "user", text: "thanks", codeBlocks: [] },
          { id: "cursor-4", role: "user", text: "thanks", codeBlocks: [] },
        ],
      },
      warnings: [],
      skippedLines: 0,
    });
  });

  const summary = (message: ParsedMessage) => [message.role, message.text, message.toolName, message.thinking];
  const content = (text: unknown) => ({ content: [{ type: "text", text }] });

  it.each<[string, unknown, unknown[][]]>([
    ["a user record", { role: "user", message: content("hello") }, [["user", "hello", undefined, undefined]]],
    ["an assistant record in capitals", { role: "ASSISTANT", message: content("done") }, [["assistant", "done", undefined, undefined]]],
    ["a tool record naming its tool", { role: "tool", message: { toolName: "read_file", content: "a.ts" } }, [["tool", "a.ts", "read_file", undefined]]],
    ["the message's own role before the record's", { role: "user", message: { role: "assistant", ...content("mine") } }, [["assistant", "mine", undefined, undefined]]],
    ["a message role that is no text", { role: "user", message: { role: 5, ...content("typed") } }, [["user", "typed", undefined, undefined]]],
    ["an unknown record role", { role: "narrator", message: content("aside") }, []],
    ["a record role that is a number", { role: 1, message: content("x") }, []],
    ["a record role that is a list", { role: ["user"], message: content("x") }, []],
    ["a record role that is an object", { role: { name: "user" }, message: content("x") }, []],
    ["a record role that is null", { role: null, message: content("x") }, []],
    ["a text part whose text is a number", { role: "user", message: content(7) }, []],
    ["content that is a number", { role: "user", message: { content: 7 } }, []],
    ["content that is an object without text", { role: "user", message: { content: { type: "text" } } }, []],
  ])("reads %s", (_name, record, messages) => {
    const result = parseCursor(JSON.stringify(record), transcriptPath);
    expect(result.skippedLines).toBe(0);
    expect(result.session?.messages.map(summary) ?? []).toEqual(messages);
  });
});
