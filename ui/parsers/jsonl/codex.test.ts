import { describe, expect, it } from "vitest";
import { embeddedPng, PNG_48, readFixture, withoutImages } from "../test-support/fixtures";
import type { ParsedMessage, ParsedSession } from "../types";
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
    { id: "codex-2", role: "tool", text: "a b", timestamp: at("04"), toolName: "shell", toolInput: '{"command":["ls"]}', codeBlocks: [] },
    { id: "codex-3", role: "tool", text: "", timestamp: at("05"), toolName: "function_call", toolInput: '{"path":"a"}', codeBlocks: [] },
    { id: "codex-4", role: "assistant", text: "Done: added the flag", timestamp: at("06"), codeBlocks: [] },
    { id: "codex-5", role: "system", text: "```sh\nmake\n```", timestamp: at("07"), codeBlocks: [{ lang: "sh", code: "make\n" }] },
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

describe("parseCodex on rollouts that write each turn twice", () => {
  const rolloutPath = "/home/dev/.codex/sessions/2026/03/01/rollout-2026-03-01T09-00-00-r26.jsonl";
  const t = (second: string) => `2026-03-01T09:00:${second}.000Z`;

  it("shows each turn once, tool outputs on their calls, and titles by the typed prompt", () => {
    const text = readFixture("codex", "rollout-2026.jsonl");
    expect(parseCodex(text, rolloutPath)).toStrictEqual({
      session: {
        id: `codex:${rolloutPath}`,
        agent: "codex",
        title: "Why does the balance test fail?",
        project: "ledger",
        cwd: "/home/dev/ledger",
        startedAt: t("00"),
        updatedAt: t("15"),
        messageCount: 14,
        userMessageCount: 5,
        filePath: rolloutPath,
        messages: [
          {
            id: "codex-0",
            role: "system",
            text: "<permissions instructions>\nThe sandbox lets you write inside the workspace only.\n</permissions instructions>",
            timestamp: t("01"),
            codeBlocks: [],
          },
          {
            id: "codex-1",
            role: "user",
            text: "# AGENTS.md instructions for /home/dev/ledger\n\n<INSTRUCTIONS>\nRun the tests before every commit.\n</INSTRUCTIONS>",
            timestamp: t("01"),
            codeBlocks: [],
          },
          {
            id: "codex-2",
            role: "user",
            text: "<environment_context>\n  <cwd>/home/dev/ledger</cwd>\n  <shell>bash</shell>\n</environment_context>",
            timestamp: t("01"),
            codeBlocks: [],
          },
          { id: "codex-3", role: "user", text: "Why does the balance test fail?", timestamp: t("02"), codeBlocks: [] },
          { id: "codex-4", role: "assistant", text: "", timestamp: t("04"), thinking: "Running the tests first", codeBlocks: [] },
          {
            id: "codex-5",
            role: "tool",
            text: "1 failing: rounds a half cent\n",
            timestamp: t("05"),
            toolName: "shell",
            toolInput: '{"command":["npm","test"]}',
            codeBlocks: [],
          },
          {
            id: "codex-6",
            role: "tool",
            text: "Success. Updated src/balance.ts",
            timestamp: t("07"),
            toolName: "apply_patch",
            toolInput: "*** Begin Patch\n*** Update File: src/balance.ts\n*** End Patch",
            codeBlocks: [],
          },
          { id: "codex-7", role: "tool", text: "", timestamp: t("08"), toolName: "web_search", toolInput: "round half to even", codeBlocks: [] },
          {
            id: "codex-8",
            role: "assistant",
            text: "The test expected half up; the code now rounds half to even.",
            timestamp: t("10"),
            codeBlocks: [],
          },
          { id: "codex-9", role: "user", text: "hi", timestamp: t("11"), codeBlocks: [] },
          { id: "codex-10", role: "assistant", text: "Hello.", timestamp: t("12"), codeBlocks: [] },
          { id: "codex-11", role: "user", text: "hi", timestamp: t("13"), codeBlocks: [] },
          { id: "codex-12", role: "assistant", text: "Hello.", timestamp: t("14"), codeBlocks: [] },
          { id: "codex-13", role: "tool", text: "output of a call the file lost", timestamp: t("15"), toolName: "function_call_output", codeBlocks: [] },
        ],
      },
      warnings: [],
      skippedLines: 0,
    });
  });

  const summary = (message: ParsedMessage) => [message.role, message.text, message.toolName ?? null, message.thinking ?? null];
  const response = (role: unknown, text: unknown) => ({ type: "response_item", payload: { type: "message", role, content: [{ type: "output_text", text }] } });
  const reply = (message: unknown) => ({ type: "event_msg", payload: { type: "agent_message", message } });
  const prompt = (message: unknown) => ({ type: "event_msg", payload: { type: "user_message", message } });
  const item = (payload: Record<string, unknown>) => ({ type: "response_item", payload });
  const call = item({ type: "function_call", name: "shell", arguments: "{}", call_id: "c1" });
  const output = (value: unknown, callId: unknown = "c1") => item({ type: "function_call_output", call_id: callId, output: value });
  const read = (records: unknown[], media?: "embedded") => parseCodex(records.map((r) => JSON.stringify(r)).join("\n"), "/r.jsonl", media && { media });

  it.each<[string, unknown[], unknown[][]]>([
    ["a reply as response, then event", [response("assistant", "done"), reply("done")], [["assistant", "done", null, null]]],
    ["a reply as event, then response", [reply("done"), response("assistant", "done")], [["assistant", "done", null, null]]],
    ["a prompt as response, then event", [response("user", "hi"), prompt("hi")], [["user", "hi", null, null]]],
    ["a prompt only as an event", [prompt("fix it")], [["user", "fix it", null, null]]],
    ["events with no response around them", [prompt("hi"), reply("yes"), prompt("hi"), reply("yes")], [["user", "hi", null, null], ["assistant", "yes", null, null], ["user", "hi", null, null], ["assistant", "yes", null, null]]],
    ["responses only, the same text twice", [response("assistant", "ok"), response("assistant", "ok")], [["assistant", "ok", null, null], ["assistant", "ok", null, null]]],
    ["two prompts of the same text, each in both forms", [response("user", "hi"), prompt("hi"), response("user", "hi"), prompt("hi")], [["user", "hi", null, null], ["user", "hi", null, null]]],
    ["a third form of the same text", [response("assistant", "ok"), reply("ok"), response("assistant", "ok")], [["assistant", "ok", null, null], ["assistant", "ok", null, null]]],
    ["two forms with other records between them", [response("assistant", "ok"), { type: "event_msg", payload: { type: "token_count" } }, reply("ok")], [["assistant", "ok", null, null]]],
    ["two forms with a tool call between them", [response("assistant", "ok"), call, reply("ok")], [["assistant", "ok", null, null], ["tool", "", "shell", null], ["assistant", "ok", null, null]]],
    ["a reply and a prompt of the same text", [response("assistant", "same"), prompt("same")], [["assistant", "same", null, null], ["user", "same", null, null]]],
    ["two forms of different texts", [response("assistant", "a"), reply("b")], [["assistant", "a", null, null], ["assistant", "b", null, null]]],
    ["a developer message", [response("developer", "sandbox rules")], [["system", "sandbox rules", null, null]]],
    ["a system message", [response("system", "rules")], [["system", "rules", null, null]]],
    ["a role that is no text", [response(7, "answer")], [["assistant", "answer", null, null]]],
    ["a prompt event whose message is a number", [prompt(5)], []],
    ["a reply event whose message is a list", [reply(["done"])], []],
    ["a prompt event whose message is an object", [prompt({ text: "hi" })], []],
    ["an output on its call", [call, output("a.ts")], [["tool", "a.ts", "shell", null]]],
    ["an output before its call", [output("early"), call], [["tool", "early", "function_call_output", null], ["tool", "", "shell", null]]],
    ["a second output of one call", [call, output("one"), output("two")], [["tool", "one", "shell", null], ["tool", "two", "shell", null]]],
    ["an output whose JSON holds no output text", [call, output('{"output":5}')], [["tool", '{"output":5}', "shell", null]]],
    ["an output text that only starts like JSON", [call, output("{ not json")], [["tool", "{ not json", "shell", null]]],
    ["an output that is a number", [call, output(5)], [["tool", "", "shell", null]]],
    ["an output that is an object", [call, output({ output: "x" })], [["tool", "", "shell", null]]],
    ["an output that is a list", [call, output(["x"])], [["tool", "", "shell", null]]],
    ["an empty output", [call, output("")], [["tool", "", "shell", null]]],
    ["a call id that is a number", [item({ type: "function_call", name: "shell", call_id: 1 }), output("x", 1)], [["tool", "", "shell", null]]],
    ["an output without a call id", [call, item({ type: "function_call_output", output: "x" })], [["tool", "", "shell", null]]],
    ["a custom tool call with its output", [item({ type: "custom_tool_call", name: "apply_patch", input: "patch", call_id: "p" }), item({ type: "custom_tool_call_output", call_id: "p", output: "ok" })], [["tool", "ok", "apply_patch", null]]],
    ["a custom tool call without a name", [item({ type: "custom_tool_call", name: 5, input: { a: 1 } })], [["tool", "", "custom_tool_call", null]]],
    ["a web search", [item({ type: "web_search_call", action: { type: "search", query: "rust lifetimes" } })], [["tool", "", "web_search", null]]],
    ["a web search whose action is a number", [item({ type: "web_search_call", action: 5 })], []],
    ["a web search whose query is a number", [item({ type: "web_search_call", action: { query: 5 } })], []],
    ["a web search without a query", [item({ type: "web_search_call", action: { type: "open_page", url: "https://x" } })], []],
  ])("reads %s", (_name, records, messages) => {
    const result = read(records);
    expect(result.skippedLines).toBe(0);
    expect(result.session?.messages.map(summary) ?? []).toEqual(messages);
  });

  it("keeps the inputs of custom tool calls and web searches", () => {
    const messages = read([
      item({ type: "custom_tool_call", name: "apply_patch", input: "x".repeat(2500) }),
      item({ type: "custom_tool_call", name: "edit", input: { path: "a" } }),
      item({ type: "custom_tool_call", name: "edit" }),
      item({ type: "web_search_call", action: { query: "q" } }),
    ]).session?.messages;
    expect(messages?.map((m) => m.toolInput)).toEqual(["x".repeat(2000), '{"path":"a"}', '""', "q"]);
  });

  it("cuts a tool output to 20,000 units", () => {
    const messages = read([call, output("y".repeat(25000)), output("z".repeat(25000), "other")]).session?.messages;
    expect(messages?.map((m) => m.text.length)).toEqual([20000, 20000]);
  });

  it("keeps the images of a response paired with the event before it", () => {
    const image = { type: "input_image", image_url: `data:image/png;base64,${PNG_48}` };
    const log = [prompt("see this"), item({ type: "message", role: "user", content: [{ type: "input_text", text: "see this" }, image] })];
    expect(read(log, "embedded").session?.messages).toStrictEqual([
      { id: "codex-0", role: "user", text: "see this", images: [embeddedPng("codex-0-image-1")], codeBlocks: [] },
    ]);
    expect(read(log).session?.messages).toStrictEqual([{ id: "codex-0", role: "user", text: "see this", codeBlocks: [] }]);
  });

  it.each<[string, string[], string]>([
    ["the prompt after the project instructions", ["# AGENTS.md instructions for /p\n\n<INSTRUCTIONS>\nbe brief\n</INSTRUCTIONS>", "Explain the ledger format"], "Explain the ledger format"],
    ["the assistant's reply when only instructions were sent", ["# AGENTS.md instructions for /p\n\n<INSTRUCTIONS>\nbe brief\n</INSTRUCTIONS>"], "I read the instructions."],
    ["a heading the person typed without the block", ["# AGENTS.md instructions for newcomers"], "# AGENTS.md instructions for newcomers"],
    ["a heading followed by a request", ["# AGENTS.md instructions for /p\n\n<INSTRUCTIONS>\nx\n</INSTRUCTIONS>\nNow fix the bug"], "# AGENTS.md instructions for /p Now fix the bug"],
  ])("titles a rollout by %s", (_name, prompts, title) => {
    const log = [...prompts.map((text) => response("user", text)), response("assistant", "I read the instructions.")];
    expect(read(log).session?.title).toBe(title);
  });
});
