import { describe, expect, it } from "vitest";
import { embeddedPng, readFixture, withoutImages } from "../test-support/fixtures";
import type { ParsedSession } from "../types";
import { parseClaudeCode } from "./claude-code";

const path = "/home/dev/.claude/projects/-home-dev-talvora/s1.jsonl";
const t0 = "2025-03-01T09:00:00.000Z";
const t1 = "2025-03-01T09:00:05.000Z";
const t2 = "2025-03-01T09:00:06.000Z";

const expected: ParsedSession = {
  id: `claude-code:${path}`,
  agent: "claude-code",
  title: "Tray icon fix",
  project: "talvora",
  cwd: "/home/dev/talvora",
  startedAt: t0,
  updatedAt: "2025-03-01T09:02:00.000Z",
  messageCount: 9,
  userMessageCount: 2,
  filePath: path,
  messages: [
    { id: "claude-summary-0", role: "system", text: "Earlier work on the tray", codeBlocks: [] },
    { id: "claude-1", role: "user", text: "<system-reminder>ctx</system-reminder>Fix the tray icon on Wayland", timestamp: t0, codeBlocks: [] },
    { id: "claude-2", role: "tool", text: "", timestamp: t1, toolName: "Read", toolInput: '{"file_path":"src/tray.cpp"}', codeBlocks: [] },
    {
      id: "claude-3",
      role: "assistant",
      text: "Let me check.\n```ts\ntray.show()\n```",
      timestamp: t1,
      thinking: "Look at the icon code",
      codeBlocks: [{ lang: "ts", code: "tray.show()\n" }],
    },
    { id: "claude-4", role: "tool", text: "file body", timestamp: t2, toolName: "Read", images: [embeddedPng("claude-4-image-1")], codeBlocks: [] },
    { id: "claude-5", role: "tool", text: "orphan", timestamp: t2, toolName: "tool result", codeBlocks: [] },
    { id: "claude-6", role: "tool", text: "", timestamp: "2025-03-01T09:01:00.000Z", toolName: "Bash", toolInput: '""', codeBlocks: [] },
    {
      id: "claude-7",
      role: "assistant",
      text: "",
      timestamp: "2025-03-01T09:01:00.000Z",
      images: [{ id: "claude-7-image-0", status: "unsupported" }],
      codeBlocks: [],
    },
    { id: "claude-8", role: "user", text: "generic fallback text", timestamp: "2025-03-01T09:02:00.000Z", codeBlocks: [] },
  ],
};

describe("parseClaudeCode", () => {
  const text = readFixture("claude-code", "session.jsonl");

  it("reads the whole session with embedded images", () => {
    expect(parseClaudeCode(text, path, { media: "embedded" })).toStrictEqual({ session: expected, warnings: [], skippedLines: 1 });
  });

  it("reads the same messages without images by default", () => {
    expect(parseClaudeCode(text, path)).toStrictEqual({ session: withoutImages(expected), warnings: [], skippedLines: 1 });
  });

  it("takes the title from the first prompt when the log names none", () => {
    const log = [
      JSON.stringify({ type: "user", message: { role: "user", content: "<system-reminder>x</system-reminder>" } }),
      JSON.stringify({ type: "user", message: { role: "user", content: [{ type: "text", text: "Port the scanner to Linux" }] } }),
    ].join("\n");
    expect(parseClaudeCode(log, "/a.jsonl").session).toMatchObject({
      title: "Port the scanner to Linux",
      project: "Unknown project",
      cwd: "",
      startedAt: "1970-01-01T00:00:00.000Z",
      updatedAt: "1970-01-01T00:00:00.000Z",
    });
  });

  it("keeps an ai-title whole, however long", () => {
    const title = "t".repeat(120);
    const log = [JSON.stringify({ type: "ai-title", aiTitle: title }), JSON.stringify({ message: { role: "user", content: "hi there you" } })].join("\n");
    expect(parseClaudeCode(log, "/a.jsonl").session?.title).toBe(title);
  });

  it("names a tool result only after its tool_use was announced", () => {
    const log = [
      JSON.stringify({ message: { role: "user", content: [{ type: "tool_result", tool_use_id: "a", content: "early" }] } }),
      JSON.stringify({ message: { role: "assistant", content: [{ type: "tool_use", id: "a", name: "Grep", input: {} }] } }),
      JSON.stringify({ message: { role: "user", content: [{ type: "tool_result", tool_use_id: "a", content: "late" }] } }),
    ].join("\n");
    const names = parseClaudeCode(log, "/a.jsonl").session?.messages.map((message) => message.toolName);
    expect(names).toEqual(["tool result", "Grep", "Grep"]);
  });
});
