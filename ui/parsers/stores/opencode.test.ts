import { describe, expect, it } from "vitest";
import { PNG_48, readFixture, withoutImages } from "../test-support/fixtures";
import type { ParsedSession } from "../types";
import { parseOpenCode, toolOutputText } from "./opencode";

const PATH = "opencode://ses_01";
const at = (second: string) => `2025-03-01T10:00:${second}.000Z`;

const expected: ParsedSession = {
  id: "opencode:ses_01",
  agent: "opencode",
  title: "Make the lantern glow brighter",
  project: "lantern",
  cwd: "/home/ana/code/lantern",
  startedAt: "2025-03-01T10:00:00.000Z",
  updatedAt: "2025-03-01T11:00:00.000Z",
  messageCount: 8,
  userMessageCount: 2,
  filePath: PATH,
  messages: [
    {
      id: "opencode-msg_a",
      role: "user",
      text: "Make the lantern glow brighter",
      timestamp: at("01"),
      images: [
        {
          id: "opencode-msg_a-image-1",
          status: "embedded",
          mime: "image/png",
          dataUrl: `data:image/png;base64,${PNG_48}`,
          byteLength: 48,
          alt: "glow.png",
        },
      ],
      codeBlocks: [],
    },
    {
      id: "opencode-msg_b",
      role: "assistant",
      text: "Raising it:\n```ts\nglow = 2\n```",
      timestamp: at("02"),
      thinking: "Brightness lives in glow.ts.\n\nRaise it.",
      codeBlocks: [{ lang: "ts", code: "glow = 2\n" }],
    },
    { id: "opencode-msg_b-tool-0", role: "tool", text: "patched", timestamp: at("02"), toolName: "edit", toolInput: '{"file":"glow.ts"}', codeBlocks: [] },
    { id: "opencode-msg_c-tool-1", role: "tool", text: '{"exit":0}', timestamp: at("03"), toolName: "bash", toolInput: '{"cmd":"npm test"}', codeBlocks: [] },
    { id: "opencode-msg_c-tool-2", role: "tool", text: "", timestamp: at("03"), toolName: "tool", codeBlocks: [] },
    // A message without an id takes the tool counter's value wherever its id would stand.
    { id: "opencode-3", role: "user", text: "Thanks!", timestamp: at("05"), codeBlocks: [] },
    { id: "opencode-4-tool-5", role: "tool", text: "42", timestamp: at("05"), toolName: "noop", codeBlocks: [] },
    { id: "opencode-msg_e-tool-6", role: "tool", text: "file body", timestamp: at("06"), toolName: "read", codeBlocks: [] },
  ],
};

function payload(session: Record<string, unknown>, messages: unknown[]): string {
  return JSON.stringify({ messages, session: { id: "s", ...session } });
}

const userMessage = (id: string, text: string) => ({ data: { role: "user" }, id, parts: [{ type: "text", text }], time_created: 0 });

describe("parseOpenCode", () => {
  const text = readFixture("opencode", "session.json");

  it("reads the fixture payload in both media modes", () => {
    expect(parseOpenCode(text, PATH, { media: "embedded" })).toStrictEqual({ session: expected, warnings: [], skippedLines: 0 });
    expect(parseOpenCode(text, PATH)).toStrictEqual({ session: withoutImages(expected), warnings: [], skippedLines: 0 });
  });

  it.each<[string, string, unknown]>([
    ["a payload that is not JSON", '{"messages":[', [{ filePath: PATH, line: 1, reason: "OpenCode session payload is not valid JSON" }]],
    ["a payload without a session", JSON.stringify({ messages: [userMessage("m", "hello there")] }), []],
    ["a session id that is not a text", JSON.stringify({ session: { id: 7 }, messages: [] }), []],
    ["a payload that is not an object", "[1,2]", []],
  ])("gives no session and one skipped line for %s", (_name, text, warnings) => {
    expect(parseOpenCode(text, PATH)).toStrictEqual({ session: null, warnings, skippedLines: 1 });
  });

  it("gives no session and no skipped line when no message is readable", () => {
    const messages = [
      { data: { role: "system" }, id: "a", parts: [{ type: "text", text: "x" }] },
      { data: null, id: "b", parts: [] },
      { data: { role: "user" }, id: "c", parts: { type: "image", url: "https://x.test/y.png" } },
      5,
    ];
    expect(parseOpenCode(payload({}, messages), PATH)).toStrictEqual({ session: null, warnings: [], skippedLines: 0 });
  });

  it.each<[string, unknown, string]>([
    ["a New Session title", "New Session 2025-03-01", "First prompt of the session"],
    ["a blank title", "   ", "First prompt of the session"],
    ["a title that is not a text", 12, "First prompt of the session"],
    ["the store's own title, trimmed and kept whole", `  ${"Lantern ".repeat(12)} `, "Lantern ".repeat(12).trim()],
  ])("titles a session with %s", (_name, title, expectedTitle) => {
    const session = parseOpenCode(payload({ title }, [userMessage("m", "First prompt of the session")]), PATH).session;
    expect(session?.title).toBe(expectedTitle);
  });

  it("takes the session's times from the session row only", () => {
    const timed = { ...userMessage("m", "hello"), time_created: 1_800_000_000_000 };
    const session = parseOpenCode(payload({ time_updated: 1_740_823_200_000 }, [timed]), PATH).session;
    expect([session?.startedAt, session?.updatedAt]).toEqual(["2025-03-01T10:00:00.000Z", "2025-03-01T10:00:00.000Z"]);
    const untimed = parseOpenCode(payload({ directory: 5 }, [timed]), PATH).session;
    expect([untimed?.startedAt, untimed?.updatedAt, untimed?.cwd, untimed?.project]).toEqual([
      "1970-01-01T00:00:00.000Z",
      "1970-01-01T00:00:00.000Z",
      "",
      "Unknown project",
    ]);
  });

  it("cuts tool output and input, never leaving half a surrogate pair", () => {
    const tool = { type: "tool", tool: "t", state: { input: "i".repeat(3000), output: `${"o".repeat(19999)}\u{1F600}` } };
    const [message] = parseOpenCode(payload({}, [{ data: { role: "assistant" }, id: "m", parts: [tool] }]), PATH).session?.messages ?? [];
    expect([message?.text, message?.toolInput?.length]).toEqual(["o".repeat(19999), 2000]);
  });

  it("keeps the rest of the session when one tool input is too deeply nested to write", () => {
    const deep = `${"[".repeat(200000)}${"]".repeat(200000)}`;
    const text = `{"messages":[{"data":{"role":"assistant"},"id":"a","parts":[{"type":"tool","state":{"input":${deep}}}]},${JSON.stringify(userMessage("b", "still here"))}],"session":{"id":"s"}}`;
    const messages = parseOpenCode(text, PATH).session?.messages ?? [];
    expect(messages[messages.length - 1]?.text).toBe("still here");
  });

  it("reads a payload of 40 MB", { timeout: 60_000 }, () => {
    const prompt = "word ".repeat(8_000_000).trim();
    const messages = parseOpenCode(payload({}, [userMessage("m", prompt)]), PATH).session?.messages ?? [];
    expect(messages[0]?.text.length).toBe(prompt.length);
  });
});

describe("toolOutputText", () => {
  it.each<[unknown, string]>([
    ["plain", "plain"],
    [{ output: "out", text: "text" }, "out"],
    [{ output: 5, text: "text" }, "text"],
    [{ exit: 0, é: "ü" }, '{"exit":0,"é":"ü"}'],
    [["a", 1], '["a",1]'],
    [null, ""],
    [undefined, ""],
    [2.5, "2.5"],
    [false, "false"],
  ])("%j gives %j", (value, text) => {
    expect(toolOutputText(value)).toBe(text);
  });
});
