import { describe, expect, it } from "vitest";
import { readFixture } from "../test-support/fixtures";
import type { ParsedSession } from "../types";
import { parseCopilot } from "./copilot";

const PATH = "copilot://c0ffee";

const expected: ParsedSession = {
  id: "copilot:copilot://c0ffee",
  agent: "copilot",
  title: "Why does the kettle whistle?",
  project: "kettle",
  cwd: "C:\\Users\\ana\\repos\\kettle",
  // The last timed turn ends the session, even though the row's update time is later.
  startedAt: "2025-05-10T12:00:00.000Z",
  updatedAt: "2025-05-10T12:04:00.000Z",
  messageCount: 4,
  userMessageCount: 2,
  filePath: PATH,
  messages: [
    { id: "copilot-0", role: "user", text: "Why does the kettle whistle?", timestamp: "2025-05-10T12:01:00.000Z", codeBlocks: [] },
    { id: "copilot-1", role: "assistant", text: "Because of ```txt\nsteam\n```", codeBlocks: [{ lang: "txt", code: "steam\n" }] },
    { id: "copilot-2", role: "user", text: "How do I stop it?", timestamp: "2025-05-10T12:04:00.000Z", codeBlocks: [] },
    { id: "copilot-3", role: "assistant", text: "Lower the heat.", timestamp: "2025-05-10T12:04:00.000Z", codeBlocks: [] },
  ],
};

function payload(session: unknown, turns: unknown): string {
  return JSON.stringify({ session, turns });
}

const turn = (user_message: string, timestamp = "") => ({ assistant_response: "", timestamp, turn_index: 0, user_message });

describe("parseCopilot", () => {
  it("reads the fixture payload", () => {
    expect(parseCopilot(readFixture("copilot", "session.json"), PATH)).toStrictEqual({ session: expected, warnings: [], skippedLines: 0 });
  });

  it.each<[string, string]>([
    ["a payload that is not JSON", '{"session":'],
    ["a payload that is JSON but not an object", '"text"'],
    ["a null payload", "null"],
  ])("gives no session and one skipped line for %s", (_name, text) => {
    expect(parseCopilot(text, PATH)).toStrictEqual({ session: null, warnings: [], skippedLines: 1 });
  });

  it.each<[string, string]>([
    ["no turns", payload({ summary: "Has a summary" }, [])],
    ["turns that are not a list", payload({}, { 0: turn("hello there") })],
    ["only blank turns", payload({}, [turn("  "), { assistant_response: "\n" }])],
  ])("gives no session and no skipped line for %s", (_name, text) => {
    expect(parseCopilot(text, PATH)).toStrictEqual({ session: null, warnings: [], skippedLines: 0 });
  });

  it.each<[string, Record<string, unknown>, unknown[], [string, string]]>([
    ["no timed turn ends at the row's update time", { created_at: "2025-01-01T00:00:00Z", updated_at: "2025-01-02T00:00:00Z" }, [turn("hi")], ["2025-01-01T00:00:00.000Z", "2025-01-02T00:00:00.000Z"]],
    ["a timed turn starts a session without a creation time", { updated_at: "2025-01-02T00:00:00Z" }, [turn("hi", "2025-01-01T05:00:00Z")], ["2025-01-01T05:00:00.000Z", "2025-01-01T05:00:00.000Z"]],
    ["no time at all gives the epoch", { created_at: "", updated_at: null }, [turn("hi", "")], ["1970-01-01T00:00:00.000Z", "1970-01-01T00:00:00.000Z"]],
  ])("times: %s", (_name, session, turns, times) => {
    const parsed = parseCopilot(payload(session, turns), PATH).session;
    expect([parsed?.startedAt, parsed?.updatedAt]).toEqual(times);
  });

  it("titles the session with its summary, trimmed and kept whole, else its first prompt", () => {
    const long = "Kettle ".repeat(20).trim();
    expect(parseCopilot(payload({ summary: `  ${long} ` }, [turn("Why does it whistle?")]), PATH).session?.title).toBe(long);
    expect(parseCopilot(payload({ summary: " " }, [turn("Why does it whistle?")]), PATH).session?.title).toBe("Why does it whistle?");
    expect(parseCopilot(payload({ summary: 3 }, [turn("hi")]), PATH).session?.title).toBe("Copilot CLI session");
  });

  it("keeps texts whole and reads a session row of the wrong type as empty", () => {
    const text = "x".repeat(50000);
    const parsed = parseCopilot(payload("not an object", [turn(text)]), PATH).session;
    expect([parsed?.messages[0]?.text.length, parsed?.cwd, parsed?.project]).toEqual([50000, "", "Unknown project"]);
  });

  it("reads a payload of 40 MB", { timeout: 60_000 }, () => {
    const reply = "word ".repeat(8_000_000).trim();
    const turns = [{ assistant_response: reply, timestamp: "", turn_index: 0, user_message: "" }];
    expect(parseCopilot(payload({}, turns), PATH).session?.messages[0]?.text.length).toBe(reply.length);
  });
});
