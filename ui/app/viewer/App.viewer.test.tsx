// @vitest-environment happy-dom
import "../render/domShim";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { parseAgentLog } from "../../parsers/index";
import { mountApp } from "../appTestSupport";
import type { MountedApp } from "../appTestSupport";
import type { SearchHit } from "../commands";
import { summary } from "../testSupport";
import { ONE_PIXEL_PNG as PNG, toolResultWithImage } from "./logFixture";

const PATH = "/home/u/.claude/projects/-work-atlas/viewer.jsonl";
const BROKEN = "/home/u/.claude/projects/-work-atlas/broken.jsonl";

const LOG = [
  { type: "user", cwd: "/work/atlas", timestamp: "2025-06-01T09:00:00.000Z", message: { role: "user", content: "Show me the renderer" } },
  {
    type: "assistant",
    cwd: "/work/atlas",
    timestamp: "2025-06-01T09:00:05.000Z",
    message: {
      role: "assistant",
      content: [
        { type: "thinking", thinking: "Plan the answer" },
        { type: "text", text: "Here it is:\n```ts\nconst tiles: number = 4;\n```" },
        { type: "tool_use", id: "t1", name: "Bash", input: { command: "ls tiles" } },
      ],
    },
  },
  toolResultWithImage("t1", "tile-0.png", "2025-06-01T09:00:06.000Z"),
]
  .map((line) => JSON.stringify(line))
  .join("\n");

const parsed = parseAgentLog("claude-code", LOG, PATH, { media: "embedded" }).session!;
const toolResult = parsed.messages.find((message) => message.role === "tool" && message.images)!;

const viewed = summary(parsed.id, {
  sourceKey: PATH,
  filePath: PATH,
  title: "Show me the renderer",
  updatedAt: "2025-06-02T00:00:00.000Z",
});
const broken = summary("claude-code:" + BROKEN, { sourceKey: BROKEN, filePath: BROKEN, title: "Broken", updatedAt: "2025-06-01T00:00:00.000Z" });
const listed = [viewed, broken];

let app: MountedApp | null = null;
let container: HTMLElement;
let calls: { command: string; args: Record<string, unknown> }[];
let hits: SearchHit[];
let scrolledTo: string[];

async function start(stored: Record<string, string> = {}) {
  app = await mountApp(
    listed,
    (command, args) => {
      calls.push({ command, args });
      if (command === "read_log_file") {
        if (args.path === BROKEN) throw "file over 50 MB, skipped: " + BROKEN;
        return LOG;
      }
      if (command === "search_messages") return hits;
      return null;
    },
    stored,
  );
  container = app.container;
}

beforeEach(() => {
  calls = [];
  hits = [];
  scrolledTo = [];
  Element.prototype.scrollIntoView = function (this: Element) {
    scrolledTo.push(this.id);
  };
});

afterEach(() => {
  app?.unmount();
  app = null;
});

const toggle = (name: string) =>
  [...container.querySelectorAll<HTMLButtonElement>("button.viewer-toggle")].find((el) => el.textContent === name)!;
const cardIds = () => [...container.querySelectorAll(".msg")].map((el) => el.id);

async function search(query: string) {
  const field = container.querySelector<HTMLInputElement>('input[aria-label="Search sessions"]')!;
  await act(async () => {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    setter.call(field, query);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await act(async () => new Promise((done) => setTimeout(done, 250)));
}

describe("the conversation viewer in the App", () => {
  it("loads the selected session with images embedded and shows its messages, code and images", async () => {
    await start();
    const reads = calls.filter((call) => call.command === "read_log_file");
    expect(reads.map((call) => call.args.path)).toEqual([PATH]);
    expect(container.querySelector(".conversation-meta")?.textContent).toContain(PATH);
    expect(cardIds()).toEqual(parsed.messages.map((message) => `msg-${message.id}`));
    expect(container.querySelector(".code-block code.language-ts .hljs-keyword")?.textContent).toBe("const");
    expect(container.querySelector(".msg.assistant details.thinking")).not.toBeNull();
    const thumb = container.querySelector(`#msg-${CSS.escape(toolResult.id)} button.msg-image-thumb img`);
    expect(thumb?.getAttribute("src")).toBe(`data:image/png;base64,${PNG}`);
  });

  it("filters with the toolbar toggles and keeps them for the next start", async () => {
    await start();
    const all = cardIds().length;
    await act(async () => toggle("Conversation only").click());
    expect(toggle("Conversation only").getAttribute("aria-pressed")).toBe("true");
    expect(toggle("Conversation only").className).toBe("chip viewer-toggle active");
    expect(container.querySelectorAll(".msg.tool")).toHaveLength(0);
    expect(cardIds().length).toBeLessThan(all);
    expect(container.querySelector(".viewer-filter-status")?.textContent).toMatch(/^\d+ tool records? hidden$/);
    await act(async () => toggle("Hide thinking").click());
    expect(container.querySelector("details.thinking")).toBeNull();
    expect(localStorage.getItem("tv.hideToolCalls")).toBe("true");
    expect(localStorage.getItem("tv.hideThinking")).toBe("true");

    const kept = { "tv.hideToolCalls": localStorage.getItem("tv.hideToolCalls")!, "tv.hideThinking": localStorage.getItem("tv.hideThinking")! };
    app!.unmount();
    await start(kept);
    expect(toggle("Conversation only").getAttribute("aria-pressed")).toBe("true");
    expect(toggle("Hide thinking").getAttribute("aria-pressed")).toBe("true");
  });

  it("opens a search hit on a tool message by turning conversation only off and scrolling to it", async () => {
    await start({ "tv.hideToolCalls": "true" });
    expect(container.querySelector(`#msg-${CSS.escape(toolResult.id)}`)).toBeNull();
    hits = [{ sessionId: parsed.id, messageId: toolResult.id, messageIndex: 2, score: -1, snippet: "<mark>tile</mark>-0.png", title: "t", agent: "claude-code" }];
    await search("tile");
    await act(async () => container.querySelector<HTMLButtonElement>(".session-item")!.click());
    expect(toggle("Conversation only").getAttribute("aria-pressed")).toBe("false");
    expect(container.querySelector(`#msg-${CSS.escape(toolResult.id)}`)).not.toBeNull();
    expect(scrolledTo).toContain(`msg-${toolResult.id}`);
  });

  it("shows why a session could not be loaded, and loads again when selected again", async () => {
    await start();
    const item = (title: string) =>
      [...container.querySelectorAll<HTMLButtonElement>(".session-item")].find((el) => el.textContent?.includes(title))!;
    await act(async () => item("Broken").click());
    await act(async () => {});
    expect(container.querySelector(".notice.error")?.textContent).toBe(
      `Could not load this conversation: file over 50 MB, skipped: ${BROKEN}`,
    );
    expect(container.textContent).not.toContain("Loading conversation…");
    await act(async () => item("Show me the renderer").click());
    await act(async () => item("Broken").click());
    expect(calls.filter((call) => call.args.path === BROKEN)).toHaveLength(2);
    // Clicking the failed session again, without moving away, reads it again too.
    await act(async () => item("Broken").click());
    await act(async () => {});
    expect(calls.filter((call) => call.args.path === BROKEN)).toHaveLength(3);
    expect(container.querySelector(".notice.error")).not.toBeNull();
  });
});
