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
});
