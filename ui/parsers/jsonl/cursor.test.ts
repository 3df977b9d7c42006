import { describe, expect, it } from "vitest";
import { readFixture, withoutImages } from "../test-support/fixtures";
import type { ParsedSession } from "../types";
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
