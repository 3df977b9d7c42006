import { describe, expect, it } from "vitest";
import { AGENT_IDS, AGENT_PARSERS, AGENTS, parseAgentLog } from "./agents";
import { readFixture } from "./test-support/fixtures";
import { buildCacheWrite } from "./records";
import { handleParseRequest } from "./worker-protocol";

describe("agent table", () => {
  it("lists the twelve agents in display order, with a parser and a row each", () => {
    expect(AGENT_IDS).toEqual([
      "claude-code", "codex", "cursor", "antigravity", "workbuddy", "opencode",
      "openclaw", "dsh", "codebuddy", "kimi", "gemini", "copilot",
    ]);
    expect(Object.keys(AGENTS)).toEqual(AGENT_IDS);
    expect(Object.keys(AGENT_PARSERS)).toEqual(AGENT_IDS);
  });

  it("gives icon colours only where they differ", () => {
    expect(AGENTS["claude-code"]).toStrictEqual({ label: "Claude Code", short: "Claude", color: "#d97757", glyph: "\u2733" });
    expect(AGENTS.workbuddy.iconColor).toBe("var(--text)");
    expect(AGENTS.copilot).toStrictEqual({ label: "GitHub Copilot CLI", short: "Copilot", color: "#a855f7", glyph: "\u2B21" });
  });
});

describe("parseAgentLog", () => {
  const text = readFixture("codex", "rollout.jsonl");

  it("dispatches to the agent's parser", () => {
    expect(parseAgentLog("codex", text, "/r.jsonl", { media: "embedded" })).toStrictEqual(
      AGENT_PARSERS.codex(text, "/r.jsonl", { media: "embedded" }),
    );
  });

  it.each(["unknown", "", "Codex", "__proto__", "toString", "constructor"])("gives the empty result for agent %j", (agent) => {
    expect(parseAgentLog(agent, text, "/r.jsonl")).toStrictEqual({ session: null, warnings: [], skippedLines: 0 });
  });
});

describe("handleParseRequest", () => {
  it("answers a request with its id and the parse result", () => {
    const text = readFixture("codex", "rollout.jsonl");
    const reply = handleParseRequest({ id: 7, agent: "codex", text, filePath: "/r.jsonl" });
    expect(reply).toStrictEqual({ id: 7, result: parseAgentLog("codex", text, "/r.jsonl") });
    // The reply crosses the worker boundary by structured clone, unchanged.
    expect(structuredClone(reply)).toStrictEqual(reply);
  });

  it.each([
    ["a session", "codex", readFixture("codex", "rollout.jsonl")],
    ["no session", "nope", ""],
  ])("asked for a source's record, answers with %s's summary and archive record in place of the session", (_name, agent, text) => {
    const listed = { agent, path: "/r.jsonl", stamp: "f:9:9" };
    const parsed = parseAgentLog(agent, text, "/r.jsonl");
    const reply = handleParseRequest({ id: 5, agent, text, filePath: "/r.jsonl", cacheFor: listed });
    expect(reply).toStrictEqual({
      id: 5,
      result: {
        session: null,
        warnings: parsed.warnings,
        skippedLines: parsed.skippedLines,
        cacheRecord: buildCacheWrite(listed, parsed.session, parsed.skippedLines, true),
      },
    });
    expect(structuredClone(reply)).toStrictEqual(reply);
  });

  it("turns a parser failure into an error reply", () => {
    const reply = handleParseRequest({ id: 3, agent: "codex", text: null as unknown as string, filePath: "/r.jsonl" });
    expect(reply.id).toBe(3);
    expect(reply.result).toBeUndefined();
    expect(reply.error).toMatch(/\S/);
  });

  it("answers an unknown agent with the empty result", () => {
    expect(handleParseRequest({ id: 1, agent: "nope", text: "", filePath: "/x" })).toStrictEqual({
      id: 1,
      result: { session: null, warnings: [], skippedLines: 0 },
    });
  });
});
