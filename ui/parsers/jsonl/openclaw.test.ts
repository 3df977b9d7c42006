import { describe, expect, it } from "vitest";
import { readFixture, withoutImages } from "../test-support/fixtures";
import type { ParsedSession } from "../types";
import { parseOpenClaw } from "./openclaw";

const path = "/home/dev/.openclaw/agents/main/sessions/s1.jsonl";

const expected: ParsedSession = {
  id: `openclaw:${path}`,
  agent: "openclaw",
  title: "List open ports",
  project: "claw",
  cwd: "/home/dev/claw",
  startedAt: "2025-08-01T00:00:00.000Z",
  updatedAt: "2025-08-01T00:00:09.000Z",
  messageCount: 5,
  userMessageCount: 2,
  filePath: path,
  messages: [
    { id: "openclaw-0", role: "user", text: "List open ports", timestamp: "2025-08-01T00:00:01.000Z", codeBlocks: [] },
    { id: "openclaw-1", role: "tool", text: "22\n80", timestamp: "2025-08-01T00:00:02.000Z", codeBlocks: [] },
    { id: "openclaw-2", role: "assistant", text: "Ports 22 and 80 are open.\n```\nss -tlnp\n```", codeBlocks: [{ lang: "text", code: "ss -tlnp\n" }] },
    { id: "openclaw-3", role: "system", text: "sys", codeBlocks: [] },
    { id: "openclaw-4", role: "user", text: "", images: [{ id: "openclaw-4-image-0", status: "remote" }], codeBlocks: [] },
  ],
};

describe("parseOpenClaw", () => {
  const text = readFixture("openclaw", "session.jsonl");

  it("reads the whole session with embedded images", () => {
    expect(parseOpenClaw(text, path, { media: "embedded" })).toStrictEqual({ session: expected, warnings: [], skippedLines: 1 });
  });

  it("reads the same messages without images by default", () => {
    expect(parseOpenClaw(text, path)).toStrictEqual({ session: withoutImages(expected), warnings: [], skippedLines: 1 });
  });

  it("reads a reply's tool calls as tool messages and a result's tool name", () => {
    const session = parseOpenClaw(readFixture("openclaw", "tool-calls.jsonl"), path).session;
    const at = (second: string) => `2025-12-01T09:00:${second}.000Z`;
    expect([session?.title, session?.cwd, session?.updatedAt]).toEqual(["How many rows are planted?", "/home/dev/orchard", at("06")]);
    expect(session?.messages).toStrictEqual([
      { id: "openclaw-0", role: "user", text: "How many rows are planted?", timestamp: at("01"), codeBlocks: [] },
      { id: "openclaw-1", role: "tool", text: "", timestamp: at("02"), toolName: "bash", toolInput: '{"command":"wc -l rows.txt","timeout":30}', codeBlocks: [] },
      { id: "openclaw-2", role: "tool", text: "5 rows.txt", timestamp: at("03"), toolName: "bash", codeBlocks: [] },
      { id: "openclaw-3", role: "assistant", text: "Five rows. Checking the plan too.", timestamp: at("04"), codeBlocks: [] },
      { id: "openclaw-4", role: "tool", text: "", timestamp: at("04"), toolName: "read", toolInput: '{"path":"plan.md"}', codeBlocks: [] },
      { id: "openclaw-5", role: "tool", text: "", timestamp: at("04"), toolName: "tool", toolInput: '"not an object"', codeBlocks: [] },
      { id: "openclaw-6", role: "tool", text: "plan: 5 rows", timestamp: at("05"), codeBlocks: [] },
      { id: "openclaw-7", role: "user", text: "Thanks", timestamp: at("06"), codeBlocks: [] },
    ]);
  });

  it("cuts a tool call's input to the input limit", () => {
    const record = { type: "message", message: { role: "assistant", content: [{ type: "toolCall", name: "write", arguments: { text: "x".repeat(3000) } }] } };
    const [call] = parseOpenClaw(JSON.stringify(record), path).session?.messages ?? [];
    expect([call?.toolName, call?.toolInput?.length, call?.toolInput?.startsWith('{"text":"xx')]).toEqual(["write", 2000, true]);
  });
});
