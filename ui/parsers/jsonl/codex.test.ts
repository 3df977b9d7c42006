import { describe, expect, it } from "vitest";
import { embeddedPng, readFixture, withoutImages } from "../test-support/fixtures";
import type { ParsedSession } from "../types";
import { parseCodex } from "./codex";

const path = "/home/dev/.codex/sessions/2025/04/02/rollout-1.jsonl";
const at = (second: string) => `2025-04-02T10:00:${second}.000Z`;

const expected: ParsedSession = {
  id: `codex:${path}`,
  agent: "codex",
  title: "Add a --verbose flag",
  project: "codex-app",
  cwd: "/srv/codex-app",
  startedAt: at("00"),
  updatedAt: at("09"),
  messageCount: 7,
  userMessageCount: 1,
  filePath: path,
  messages: [
    { id: "codex-0", role: "user", text: "Add a --verbose flag", timestamp: at("02"), images: [embeddedPng("codex-0-image-1")], codeBlocks: [] },
    { id: "codex-1", role: "assistant", text: "", timestamp: at("03"), thinking: "Plan the flag\nthen tests", codeBlocks: [] },
    { id: "codex-2", role: "tool", text: "", timestamp: at("04"), toolName: "shell", toolInput: '{"command":["ls"]}', codeBlocks: [] },
    { id: "codex-3", role: "tool", text: "", timestamp: at("05"), toolName: "function_call", toolInput: '{"path":"a"}', codeBlocks: [] },
    { id: "codex-4", role: "assistant", text: "Done: added the flag", timestamp: at("06"), codeBlocks: [] },
    { id: "codex-5", role: "assistant", text: "```sh\nmake\n```", timestamp: at("07"), codeBlocks: [{ lang: "sh", code: "make\n" }] },
    { id: "codex-6", role: "system", text: "Context compacted", codeBlocks: [] },
  ],
};

describe("parseCodex", () => {
  const text = readFixture("codex", "rollout.jsonl");

  it("reads the whole session with embedded images", () => {
    expect(parseCodex(text, path, { media: "embedded" })).toStrictEqual({ session: expected, warnings: [], skippedLines: 1 });
  });

  it("reads the same messages without images by default", () => {
    expect(parseCodex(text, path)).toStrictEqual({ session: withoutImages(expected), warnings: [], skippedLines: 1 });
  });

  it("lets the last session_meta decide the folder, even an empty one", () => {
    const log = [
      JSON.stringify({ type: "session_meta", payload: { cwd: "/a" } }),
      JSON.stringify({ type: "session_meta", cwd: "" }),
      JSON.stringify({ payload: { type: "message", role: "user", content: "hello world" } }),
    ].join("\n");
    expect(parseCodex(log, "/r.jsonl").session).toMatchObject({ cwd: "", project: "Unknown project" });
  });

  it.each<[string, unknown, string[]]>([
    ["an empty summary", [], []],
    ["a missing summary", undefined, []],
    ["a summary that is not a list", { text: "plan" }, []],
    ["an entry without text", [{ type: "summary_text" }], []],
    ["an entry without text between two with", [{ text: "a" }, "b", { text: "c" }], ["a\n\nc"]],
  ])("reads a reasoning payload with %s", (_name, summary, thinking) => {
    const log = JSON.stringify({ payload: { type: "reasoning", summary } });
    expect(parseCodex(log, "/r.jsonl").session?.messages.map((m) => m.thinking) ?? []).toEqual(thinking);
  });

  it("cuts a long tool input to 2,000 units", () => {
    const log = JSON.stringify({ payload: { type: "function_call", name: "write", arguments: "x".repeat(2500) } });
    expect(parseCodex(log, "/r.jsonl").session?.messages[0]?.toolInput).toHaveLength(2000);
  });

  it("steps back from a cut that would split a surrogate pair", () => {
    const log = JSON.stringify({ payload: { type: "function_call", arguments: `${"x".repeat(1999)}\u{1F600}` } });
    expect(parseCodex(log, "/r.jsonl").session?.messages[0]?.toolInput).toBe("x".repeat(1999));
  });
});
