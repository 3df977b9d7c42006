// Properties every parser must keep on any input: it never throws on bad input, the same
// input parses to the same result, and message ids do not depend on the media mode.

import { describe, expect, it } from "vitest";
import { AGENT_IDS, isAgentId, parseAgentLog } from "./agents";
import { allFixtures } from "./test-support/fixtures";
import type { ParseResult } from "./types";

const JSONL_AGENTS = ["claude-code", "codex", "cursor", "antigravity", "workbuddy", "codebuddy", "openclaw"] as const;

/** Each fixture with the agents that read its format (the two Buddy agents share one). */
function fixtureCases(): [string, string, string][] {
  const cases: [string, string, string][] = [];
  for (const [dir, name, text] of allFixtures()) {
    if (!isAgentId(dir)) continue;
    cases.push([dir, name, text]);
    if (dir === "workbuddy") cases.push(["codebuddy", name, text]);
  }
  return cases;
}

function ids(result: ParseResult): string[] {
  return result.session?.messages.map((message) => message.id) ?? [];
}

describe.each(fixtureCases())("%s fixture %s", (agent, name, text) => {
  const path = `/fixtures/${agent}/${name}`;

  it("parses to equal results twice", () => {
    expect(parseAgentLog(agent, text, path, { media: "embedded" })).toStrictEqual(parseAgentLog(agent, text, path, { media: "embedded" }));
    expect(parseAgentLog(agent, text, path)).toStrictEqual(parseAgentLog(agent, text, path));
  });

  it("names the same messages in modes none and embedded", () => {
    const none = parseAgentLog(agent, text, path, { media: "none" });
    const embedded = parseAgentLog(agent, text, path, { media: "embedded" });
    expect(ids(none).length).toBeGreaterThan(0);
    expect(ids(none)).toEqual(ids(embedded));
    expect(none.session?.messages.some((message) => "images" in message)).toBe(false);
  });

  it("survives every field replaced by a value of the wrong type", () => {
    for (const mutated of mutations(text)) {
      expect(() => parseAgentLog(agent, mutated, path, { media: "embedded" })).not.toThrow();
    }
  });
});

const WRONG_VALUES: unknown[] = [null, true, 0, -1.5, "", "text", [], [null, 1], {}, { text: 5, type: 7 }];

/** The log with, one at a time, each value inside each JSON line swapped for a wrong one. */
function* mutations(text: string): Generator<string> {
  const lines = text.split("\n");
  for (let index = 0; index < lines.length; index += 1) {
    let record: unknown;
    try {
      record = JSON.parse(lines[index] ?? "");
    } catch {
      continue;
    }
    for (const replaced of replaceEachValue(record, 0)) {
      const copy = lines.slice();
      copy[index] = JSON.stringify(replaced);
      yield copy.join("\n");
    }
  }
}

function* replaceEachValue(value: unknown, depth: number): Generator<unknown> {
  if (depth > 4 || typeof value !== "object" || value === null) return;
  const entries = Object.entries(value);
  for (const [key, child] of entries) {
    for (const wrong of WRONG_VALUES) yield rebuild(value, key, wrong);
    for (const deeper of replaceEachValue(child, depth + 1)) yield rebuild(value, key, deeper);
  }
}

function rebuild(value: object, key: string, replacement: unknown): unknown {
  if (Array.isArray(value)) {
    const copy = value.slice();
    copy[Number(key)] = replacement;
    return copy;
  }
  return { ...value, [key]: replacement };
}

describe.each(AGENT_IDS)("%s on bad input", (agent) => {
  const path = `/bad/${agent}.jsonl`;
  const parse = (text: string) => parseAgentLog(agent, text, path, { media: "embedded" });
  const userLine = (content: unknown) => JSON.stringify({ type: "user", role: "user", message: { role: "user", content }, content });

  it.each<[string, string]>([
    ["the empty text", ""],
    ["blank lines only", "\n \r\n\t\n"],
    ["a truncated last line", `${userLine("hello there")}\n{"type":"user","message":{"role":"us`],
    ["a line of replacement characters", "\uFFFD".repeat(300)],
    ["lone surrogates", `${userLine("\uD800 broken \uDC00")}`],
    ["scalars and lists", '5\n"text"\nnull\n[1,2]\ntrue'],
    ["deeply nested lists", `${"[".repeat(100000)}${"]".repeat(100000)}`],
    ["a deeply nested record", `{"type":"user","message":${'{"a":'.repeat(50000)}1${"}".repeat(50000)}}`],
    ["a deeply nested tool input", JSON.stringify({ message: { role: "assistant", content: [{ type: "tool_use" }] } }).replace('"tool_use"', `"tool_use","input":${"[".repeat(100000)}${"]".repeat(100000)}`)],
    ["an image with a wrong magic number", userLine([{ type: "image", source: { media_type: "image/png", data: "R0lGODlhAQABAAAAACw=" } }])],
    ["an oversized invalid image", userLine([{ type: "image", source: { media_type: "image/png", data: "#".repeat(6_000_000) } }])],
    ["a whole JSON document", JSON.stringify({ session: 5, messages: "none", turns: {} })],
  ])("%s", (_name, text) => {
    expect(() => parse(text)).not.toThrow();
  });

  it("reads a 40 MB single line", { timeout: 60_000 }, () => {
    const result = parse(userLine(`${"word ".repeat(8_000_000)}`));
    if ((JSONL_AGENTS as readonly string[]).includes(agent)) expect(result.skippedLines).toBe(0);
    const truncated = parse(userLine("x".repeat(40_000_000)).slice(0, -3));
    expect(truncated.session).toBeNull();
  });
});

// Every agent whose log is read line by line: blank lines are no records at all.
const LINE_AGENTS = AGENT_IDS.filter((agent) => agent !== "opencode" && agent !== "copilot");

describe.each(LINE_AGENTS)("%s with blank lines only", (agent) => {
  it.each<[string, string]>([
    ["the empty text", ""],
    ["line feeds", "\n\n\n"],
    ["white space of every kind", " \t\r\n\u00a0\u2028\ufeff\n\u3000\r\n"],
  ])("gives no session and no skipped line for %s", (_name, text) => {
    expect(parseAgentLog(agent, text, "/x.jsonl")).toStrictEqual({ session: null, warnings: [], skippedLines: 0 });
  });
});

describe.each(JSONL_AGENTS)("%s with unreadable lines only", (agent) => {
  it("gives no session and counts every non-blank line", () => {
    expect(parseAgentLog(agent, "not json\n\n{broken\n  \n[1,", "/x.jsonl")).toStrictEqual({
      session: null,
      warnings: [],
      skippedLines: 3,
    });
  });
});
