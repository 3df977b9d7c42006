import { describe, expect, it } from "vitest";
import { embeddedPng, readFixture, withoutImages } from "../test-support/fixtures";
import type { ParsedSession } from "../types";
import { parseCodeBuddy, parseWorkBuddy } from "./buddy";

const at = (second: string) => `2025-07-01T00:00:${second}.000Z`;

function expectedSession(agent: "workbuddy" | "codebuddy", path: string): ParsedSession {
  const id = (n: number) => `${agent}-${n}`;
  return {
    id: `${agent}:${path}`,
    agent,
    title: "README work",
    project: "buddy",
    cwd: "/home/dev/buddy",
    startedAt: at("00"),
    updatedAt: at("04"),
    messageCount: 7,
    userMessageCount: 2,
    filePath: path,
    messages: [
      { id: id(0), role: "user", text: "Write a README", timestamp: at("00"), codeBlocks: [] },
      { id: id(1), role: "assistant", text: "Here is the README.", timestamp: at("02"), thinking: "Think A\n\nThink B", codeBlocks: [] },
      { id: id(2), role: "assistant", text: "", timestamp: at("03"), thinking: "Need a file", codeBlocks: [] },
      { id: id(3), role: "tool", text: "", timestamp: at("03"), toolName: "write_file", toolInput: '{"path":"README.md"}', codeBlocks: [] },
      { id: id(4), role: "tool", text: "ok\nwritten", timestamp: at("04"), toolName: "write_file", codeBlocks: [] },
      { id: id(5), role: "user", text: "Thanks", codeBlocks: [] },
      { id: id(6), role: "tool", text: "", toolName: "tool", images: [embeddedPng(`${id(6)}-image-0`)], codeBlocks: [] },
    ],
  };
}

describe("parseBuddyLog", () => {
  const text = readFixture("workbuddy", "session.jsonl");

  it.each([
    ["workbuddy", parseWorkBuddy],
    ["codebuddy", parseCodeBuddy],
  ] as const)("reads a %s session in both media modes", (agent, parse) => {
    const path = `/home/dev/.${agent}/s.jsonl`;
    const session = expectedSession(agent, path);
    expect(parse(text, path, { media: "embedded" })).toStrictEqual({ session, warnings: [], skippedLines: 1 });
    expect(parse(text, path)).toStrictEqual({ session: withoutImages(session), warnings: [], skippedLines: 1 });
  });

  it("falls back to the agent's own title", () => {
    expect(parseWorkBuddy('{"type":"message","role":"assistant","content":"ok"}', "/w.jsonl").session?.title).toBe("WorkBuddy session");
    expect(parseCodeBuddy('{"type":"message","role":"assistant","content":"ok"}', "/c.jsonl").session?.title).toBe("CodeBuddy session");
  });

  it("cuts tool results and reasoning to 20,000 units", () => {
    const log = [
      JSON.stringify({ type: "reasoning", rawContent: [{ text: "r".repeat(25000) }] }),
      JSON.stringify({ type: "function_call_result", output: [{ text: "a".repeat(15000) }, { text: "b".repeat(15000) }] }),
      JSON.stringify({ type: "message", role: "assistant", content: "" }),
    ].join("\n");
    const messages = parseWorkBuddy(log, "/w.jsonl").session?.messages ?? [];
    expect(messages.map((m) => [m.role, m.text.length, m.thinking?.length])).toEqual([
      ["tool", 20000, undefined],
      ["assistant", 0, 20000],
    ]);
  });
});
