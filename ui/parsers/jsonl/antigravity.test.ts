import { describe, expect, it } from "vitest";
import { embeddedPng, readFixture, withoutImages } from "../test-support/fixtures";
import type { ParsedSession } from "../types";
import { parseAntigravity } from "./antigravity";

const path = "/home/dev/.gemini/antigravity/conversations/c1.jsonl";
const at = (second: string) => `2025-06-01T12:00:${second}.000Z`;

const expected: ParsedSession = {
  id: `antigravity:${path}`,
  agent: "antigravity",
  title: "Explain the scan loop",
  project: "ag",
  cwd: "/work/ag",
  startedAt: at("00"),
  updatedAt: at("02"),
  messageCount: 7,
  userMessageCount: 2,
  filePath: path,
  messages: [
    { id: "antigravity-0", role: "user", text: "Explain the scan loop", timestamp: at("00"), codeBlocks: [] },
    { id: "antigravity-1", role: "assistant", text: "It reads sources.", timestamp: at("01"), codeBlocks: [] },
    { id: "antigravity-2", role: "tool", text: "", timestamp: at("02"), toolName: "list_dir", toolInput: '{"path":"."}', codeBlocks: [] },
    { id: "antigravity-3", role: "tool", text: "", timestamp: at("02"), toolName: "function_call", toolInput: "{}", codeBlocks: [] },
    { id: "antigravity-4", role: "user", text: "", images: [embeddedPng("antigravity-4-image-0")], codeBlocks: [] },
    { id: "antigravity-5", role: "assistant", text: "Chat style reply", codeBlocks: [] },
    { id: "antigravity-6", role: "system", text: "System note", codeBlocks: [] },
  ],
};

describe("parseAntigravity", () => {
  const text = readFixture("antigravity", "conversation.jsonl");

  it("reads the whole session with embedded images", () => {
    expect(parseAntigravity(text, path, { media: "embedded" })).toStrictEqual({ session: expected, warnings: [], skippedLines: 1 });
  });

  it("reads the same messages without images by default", () => {
    expect(parseAntigravity(text, path)).toStrictEqual({ session: withoutImages(expected), warnings: [], skippedLines: 1 });
  });
});
