// @vitest-environment happy-dom
import "../render/domShim";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ParsedMessage, ParsedSession } from "../../parsers/index";
import { createTranslator } from "../i18n";
import { createTestRoot, parsedSession } from "../testSupport";
import { ConversationView, FILL_STEP, gapForJump, JUMP_CONTEXT_AFTER, JUMP_CONTEXT_BEFORE, SETTLE_CHECK_MS } from "./ConversationView";
import type { ViewerFilters } from "./filters";
import { MessageCard } from "./MessageCard";

const t = createTranslator("en");
const OFF: ViewerFilters = { hideTools: false, hideThinking: false };

/** A stand-in for the web view's observers: the test says when the marker comes near. */
class FakeObserver {
  static live = new Set<FakeObserver>();
  static options: IntersectionObserverInit[] = [];
  private targets: Element[] = [];
  constructor(private readonly callback: IntersectionObserverCallback, options: IntersectionObserverInit = {}) {
    FakeObserver.options.push(options);
  }
  observe(target: Element) {
    this.targets.push(target);
    FakeObserver.live.add(this);
  }
  disconnect() {
    FakeObserver.live.delete(this);
  }
  static intersect() {
    for (const observer of [...FakeObserver.live]) {
      const entries = observer.targets.map((target) => ({ target, isIntersecting: true }) as IntersectionObserverEntry);
      observer.callback(entries, observer as unknown as IntersectionObserver);
    }
  }
}

let root: ReturnType<typeof createTestRoot>;
let container: HTMLElement;
let frames: FrameRequestCallback[];
let scrolled: string[];

beforeEach(() => {
  FakeObserver.live.clear();
  FakeObserver.options = [];
  vi.stubGlobal("IntersectionObserver", FakeObserver);
  frames = [];
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
  vi.stubGlobal("cancelAnimationFrame", (handle: number) => {
    frames[handle - 1] = () => {};
  });
  scrolled = [];
  Element.prototype.scrollIntoView = function (this: Element, options?: boolean | ScrollIntoViewOptions) {
    scrolled.push(`${this.id} ${JSON.stringify(options)}`);
  };
  root = createTestRoot();
  container = root.container;
});

afterEach(() => {
  root.unmount();
  vi.unstubAllGlobals();
});

function session(messages: ParsedMessage[]): ParsedSession {
  return parsedSession("/s/long.jsonl", { messages, messageCount: messages.length });
}

const numbered = (count: number) =>
  Array.from({ length: count }, (_, i): ParsedMessage => ({ id: `m-${i}`, role: i % 2 ? "assistant" : "user", text: `message ${i}`, codeBlocks: [] }));

function view(parsed: ParsedSession, filters: ViewerFilters = OFF, jumpTo: string | null = null, onShowAll = () => {}) {
  root.render(<ConversationView session={parsed} jumpTo={jumpTo} t={t} locale="en-US" filters={filters} onShowAll={onShowAll} />);
}

const cards = () => container.querySelectorAll(".msg").length;
const ids = () => [...container.querySelectorAll(".msg")].map((el) => Number(el.id.slice("msg-m-".length)));
const range = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => from + i);
const runFrames = () => {
  const pending = frames;
  frames = [];
  act(() => pending.forEach((callback) => callback(0)));
};

describe("ConversationView pages", () => {
  it("renders 80, then 280, 480 and 500 of 500 messages as the end marker comes near", () => {
    view(session(numbered(500)));
    const seen = [cards()];
    for (let i = 0; i < 3; i++) {
      act(() => FakeObserver.intersect());
      seen.push(cards());
    }
    expect(seen).toEqual([80, 280, 480, 500]);
    expect(container.querySelector(".load-sentinel")).toBeNull();
    expect(FakeObserver.options[0]?.rootMargin).toBe("800px 0px");
  });

  it("draws a far jump target with its context first, fills in the way to it in steps, then pages on", () => {
    vi.useFakeTimers();
    try {
      view(session(numbered(500)));
      expect(ids()).toEqual(range(0, 80));
      view(session(numbered(500)), OFF, "m-299");
      const end = 300 + JUMP_CONTEXT_AFTER;
      expect(ids()).toEqual([...range(0, 80), ...range(299 - JUMP_CONTEXT_BEFORE, end)]);
      act(() => vi.advanceTimersByTime(SETTLE_CHECK_MS));
      expect(ids()).toEqual([...range(0, 80), ...range(299 - JUMP_CONTEXT_BEFORE - FILL_STEP, end)]);
      act(() => vi.runAllTimers());
      expect(ids()).toEqual(range(0, end));
      expect(container.querySelector(".load-sentinel")?.getAttribute("aria-hidden")).toBe("true");
      act(() => FakeObserver.intersect());
      expect(cards()).toBe(500);
    } finally {
      vi.useRealTimers();
    }
  });

  it("opens a session on a far target with only the target's context, then fills in from the top", () => {
    vi.useFakeTimers();
    try {
      view(session(numbered(500)), OFF, "m-299");
      expect(ids()).toEqual(range(299 - JUMP_CONTEXT_BEFORE, 300 + JUMP_CONTEXT_AFTER));
      act(() => vi.runAllTimers());
      expect(ids()).toEqual(range(0, 300 + JUMP_CONTEXT_AFTER));
    } finally {
      vi.useRealTimers();
    }
  });

  it("draws a jump target just past the first page with everything before it at once", () => {
    view(session(numbered(500)), OFF, `m-${80 + JUMP_CONTEXT_BEFORE}`);
    expect(cards()).toBe(81 + JUMP_CONTEXT_BEFORE + JUMP_CONTEXT_AFTER);
  });

  it("renders everything where the web view has no intersection observers", () => {
    vi.stubGlobal("IntersectionObserver", undefined);
    view(session(numbered(120)));
    expect(cards()).toBe(120);
    expect(container.querySelector(".load-sentinel")).toBeNull();
  });
});

describe("gapForJump", () => {
  // Every other session message is visible: visible index i is session position 2i.
  const position = (index: number) => 2 * index;
  const C = JUMP_CONTEXT_BEFORE;
  it.each([
    ["a target within reach of the paging opens no gap", null, 80, 80, 80 + C, null],
    ["a far target opens a gap from the drawn part up to its context", null, 80, 80, 300, { from: 160, to: 2 * (300 - C), fresh: true }],
    ["a far target in a session just opened leaves out everything before its context", null, 0, 80, 300, { from: 0, to: 2 * (300 - C), fresh: true }],
    ["a far target past an open gap takes in what it held back", { from: 160, to: 400, fresh: false }, 400, 400, 900, { from: 160, to: 2 * (900 - C), fresh: true }],
    ["a target already drawn keeps the gap", { from: 160, to: 400, fresh: false }, 400, 400, 250, { from: 160, to: 400, fresh: false }],
    ["a target inside the gap closes it from its context down", { from: 160, to: 400, fresh: false }, 400, 400, 150, { from: 160, to: 2 * (150 - C), fresh: false }],
    ["a target near the gap's start closes it", { from: 160, to: 400, fresh: false }, 400, 400, 85, null],
  ])("%s", (_name, gap, drawnTo, reach, jumpIndex, expected) => {
    expect(gapForJump(gap, position, drawnTo, reach, jumpIndex)).toEqual(expected);
  });
});

describe("ConversationView filters", () => {
  const messages: ParsedMessage[] = [
    { id: "u", role: "user", text: "Run the tests", codeBlocks: [] },
    { id: "call", role: "assistant", text: "", toolName: "Bash", toolInput: "npm test", codeBlocks: [] },
    { id: "said", role: "assistant", text: "Running them now.", toolName: "Bash", codeBlocks: [] },
    { id: "result", role: "tool", text: "1 passed", toolName: "Bash", codeBlocks: [] },
    { id: "mused", role: "assistant", text: "All green.", thinking: "check output", codeBlocks: [] },
    { id: "musing", role: "assistant", text: "", thinking: "only thoughts", codeBlocks: [] },
  ];
  const ids = () => [...container.querySelectorAll(".msg")].map((el) => el.id);
  const status = () => container.querySelector(".viewer-filter-status");

  it("shows everything, tool names and thinking with both off, and no status line", () => {
    view(session(messages));
    expect(ids()).toEqual(["msg-u", "msg-call", "msg-said", "msg-result", "msg-mused", "msg-musing"]);
    expect(container.querySelector("#msg-said .msg-via")?.textContent).toBe("via Bash");
    expect(container.querySelector("#msg-mused details.thinking summary")?.textContent).toBe("Thinking");
    expect(status()).toBeNull();
  });

  it("with conversation only, hides tool records, keeps a call with text without its via label, and counts", () => {
    view(session(messages), { hideTools: true, hideThinking: false });
    expect(ids()).toEqual(["msg-u", "msg-said", "msg-mused", "msg-musing"]);
    expect(container.querySelector("#msg-said .msg-via")).toBeNull();
    expect(status()?.textContent).toBe("2 tool records hidden");
    expect(status()?.getAttribute("aria-live")).toBe("polite");
  });

  it("with thinking hidden, drops thinking-only messages and the blocks of the others, and counts both", () => {
    view(session(messages), { hideTools: false, hideThinking: true });
    expect(ids()).toEqual(["msg-u", "msg-call", "msg-said", "msg-result", "msg-mused"]);
    expect(container.querySelector("details.thinking")).toBeNull();
    expect(status()?.textContent).toBe("2 thinking records hidden");
  });

  it("offers to show all when the filters hide every message", () => {
    const onShowAll = vi.fn();
    view(session([messages[1]!, messages[3]!]), { hideTools: true, hideThinking: true }, null, onShowAll);
    expect(status()?.textContent).toBe("2 tool records hidden · 0 thinking records hidden");
    expect(container.querySelector(".viewer-filter-empty h3")?.textContent).toBe("Nothing to show with the current filters");
    const button = [...container.querySelectorAll("button")].find((el) => el.textContent === "Show all messages")!;
    act(() => button.click());
    expect(onShowAll).toHaveBeenCalledTimes(1);
  });
});

describe("opening a session", () => {
  function inScrollingArea(parsed: ParsedSession, jumpTo: string | null) {
    const area = document.createElement("section");
    area.style.overflowY = "auto";
    container.append(area);
    area.scrollTop = 900;
    const inner = createRoot(area);
    act(() =>
      inner.render(<ConversationView session={parsed} jumpTo={jumpTo} t={t} locale="en-US" filters={OFF} onShowAll={() => {}} />),
    );
    const top = area.scrollTop;
    act(() => inner.unmount());
    return top;
  }

  it("starts at the top of the content area, unless it opens on a message", () => {
    expect(inScrollingArea(session(numbered(10)), null)).toBe(0);
    expect(inScrollingArea(session(numbered(10)), "m-7")).toBe(900);
  });
});

describe("jumping to a message", () => {
  it("scrolls the target into view, centred and smoothly", () => {
    view(session(numbered(10)), OFF, "m-7");
    expect(scrolled).toEqual([`msg-m-7 ${JSON.stringify({ behavior: "smooth", block: "center" })}`]);
  });

  it("does nothing while the filters hide the target", () => {
    const messages: ParsedMessage[] = [...numbered(3), { id: "r", role: "tool", text: "x", toolName: "T", codeBlocks: [] }];
    view(session(messages), { hideTools: true, hideThinking: false }, "r");
    expect(scrolled).toEqual([]);
    expect(frames).toEqual([]);
  });

  it("keeps the place and the open disclosures for a fresh copy of the session, and jumps once it brings the target", () => {
    const tool: ParsedMessage = { id: "r", role: "tool", text: "out", toolName: "Bash", codeBlocks: [] };
    view(session([...numbered(10), tool]), OFF, "m-7");
    const details = container.querySelector<HTMLDetailsElement>("#msg-r details")!;
    details.open = true;
    const firstCard = container.querySelector("#msg-m-0");
    scrolled.length = 0;
    // A rescan's copy: new objects, one more message, the target still there.
    view(session([...numbered(10), { ...tool }, { id: "m-new", role: "user", text: "appended", codeBlocks: [] }]), OFF, "m-7");
    expect(container.querySelector("#msg-m-new")?.textContent).toContain("appended");
    expect(container.querySelector("#msg-m-0")).toBe(firstCard);
    expect(container.querySelector<HTMLDetailsElement>("#msg-r details")!.open).toBe(true);
    expect(scrolled).toEqual([]);

    // A target that only the fresh copy holds is jumped to when that copy arrives.
    view(session(numbered(10)), OFF, "m-12");
    runFrames();
    runFrames();
    runFrames();
    expect(scrolled).toEqual([]);
    view(session(numbered(13)), OFF, "m-12");
    expect(scrolled).toEqual([`msg-m-12 ${JSON.stringify({ behavior: "smooth", block: "center" })}`]);
  });

  it("tries three more frames for a target that is not in the page, then gives up", () => {
    // A tool message with nothing to show renders no card, so there is nothing to find.
    const messages: ParsedMessage[] = [...numbered(3), { id: "ghost", role: "tool", text: "", codeBlocks: [] }];
    view(session(messages), OFF, "ghost");
    let attempts = 0;
    while (frames.length > 0 && attempts < 10) {
      runFrames();
      attempts += 1;
    }
    expect(attempts).toBe(3);
    expect(scrolled).toEqual([]);
  });
});

describe("MessageCard", () => {
  function card(message: ParsedMessage, hideTools = false, hideThinking = false) {
    root.render(<MessageCard message={message} t={t} locale="en-US" hideTools={hideTools} hideThinking={hideThinking} />);
    return container.querySelector<HTMLElement>(".msg");
  }

  it("shows a tool result as a collapsed disclosure with its input, output and time", () => {
    const el = card({
      id: "r1",
      role: "tool",
      text: "**done**",
      toolName: "Bash",
      toolInput: '{"command":"<ls>"}',
      timestamp: "2025-06-01T09:05:00.000Z",
      codeBlocks: [],
    })!;
    expect(el.id).toBe("msg-r1");
    const details = el.querySelector("details.tool-card")!;
    expect(details.hasAttribute("open")).toBe(false);
    expect(details.querySelector("summary")?.textContent).toMatch(/^🔧 Tool: Bash · Jun 1, \d\d:05/);
    expect(details.querySelector("pre")?.textContent).toBe('{"command":"<ls>"}');
    expect(details.querySelector("pre.tool-output")?.textContent).toBe("**done**");
    expect(details.querySelector(".msg-body, strong")).toBeNull();
  });

  it.each([
    ["hidden by conversation only", { id: "t", role: "tool", text: "x", toolName: "T", codeBlocks: [] }, true],
    ["empty", { id: "t", role: "tool", text: "", codeBlocks: [] }, false],
  ] as const)("shows nothing for a tool result %s", (_, message, hideTools) => {
    expect(card({ ...message, codeBlocks: [] }, hideTools)).toBeNull();
  });

  it.each([
    ["user", "👤 You"],
    ["system", "ℹ️ Note"],
    ["assistant", "🤖 Assistant"],
  ] as const)("labels a %s message", (role, label) => {
    const el = card({ id: "x", role, text: "hello", codeBlocks: [] })!;
    expect(el.className).toBe(`msg ${role}`);
    expect(el.querySelector(".msg-role")?.textContent).toBe(label);
  });

  it("shows a bare tool call as an open disclosure, or the tool-call note when it has no tool", () => {
    const call = card({ id: "c", role: "assistant", text: " ", toolName: "Edit", toolInput: "a.ts", codeBlocks: [] })!;
    const details = call.querySelector("details.tool-card")!;
    expect(details.hasAttribute("open")).toBe(true);
    expect(details.querySelector("summary")?.textContent).toBe("🔧 Tool: Edit");
    expect(details.querySelector("pre")?.textContent).toBe("a.ts");

    const empty = card({ id: "e", role: "assistant", text: "", codeBlocks: [] })!;
    expect(empty.querySelector(".msg-empty")?.textContent).toBe("(no text — tool call only)");
  });

  it("renders message text as sanitised Markdown and images in a gallery", () => {
    const el = card({
      id: "i",
      role: "user",
      text: "See `x` <img src=https://tracker.example/p.png>",
      images: [{ id: "i-image-0", status: "local" }],
      codeBlocks: [],
    })!;
    expect(el.querySelector(".msg-body code")?.textContent).toBe("x");
    expect(el.querySelector(".msg-body img")).toBeNull();
    expect(el.querySelector(".msg-images .msg-image-placeholder")?.getAttribute("aria-label")).toBe(
      "Image 1: Local image, not loaded",
    );
  });
});
