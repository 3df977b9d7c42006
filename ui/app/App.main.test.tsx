// @vitest-environment happy-dom
// The main view's start, notices, preferences and search, with the App mounted whole.
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AGENT_IDS } from "../parsers/index";
import { App } from "./App";
import { mountApp } from "./appTestSupport";
import type { MountedApp, OtherCommand } from "./appTestSupport";
import type { SearchHit } from "./commands";
import { createTestRoot } from "./testSupport";
import { summary } from "./testSupport";

let app: MountedApp | null = null;
afterEach(() => {
  app?.unmount();
  app = null;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const text = (selector: string) => [...document.querySelectorAll(selector)].map((el) => el.textContent);
const scanButton = () => document.querySelector<HTMLButtonElement>(".toolbar .btn.primary")!;

describe("the main view's start", () => {
  it("outside the shell shows the web-demo note, all twelve chips muted and a disabled scan button", async () => {
    localStorage.clear();
    const root = createTestRoot();
    await root.render(<App />);
    try {
      const chips = [...root.container.querySelectorAll<HTMLButtonElement>(".chips .chip")];
      expect(chips).toHaveLength(AGENT_IDS.length + 1);
      expect(chips.slice(1).every((chip) => chip.classList.contains("muted"))).toBe(true);
      expect(chips.slice(1).every((chip) => chip.title.endsWith(" · not detected on this machine"))).toBe(true);
      const notes = text(".notice");
      expect(notes).toHaveLength(1);
      expect(notes[0]).toMatch(/~\/\.claude/);
      expect(scanButton().disabled).toBe(true);
      expect(scanButton().textContent).toBe("Scan my machine");
      expect(scanButton().title).toBe(notes[0]);
      expect(text(".list-note")).toEqual(["No sessions yet."]);
    } finally {
      root.unmount();
    }
  });

  it("on a machine without logs and with an empty archive shows the no-logs notice and no scan notice", async () => {
    app = await mountApp([]);
    expect(text(".notice")).toEqual([
      "No local agent logs found on this machine yet. Start a conversation in a supported agent, then click Rescan.",
    ]);
    expect(document.querySelector(".notice")!.className).toBe("notice real");
    expect(text(".chips .chip")).toEqual(["All agents"]);
    expect(scanButton().textContent).toBe("Rescan");
    expect(scanButton().disabled).toBe(false);
  });

  it.each([
    ["a dark system and nothing stored", {}, true, "en-US", { theme: "dark", lang: "en" }],
    ["a light system and nothing stored", {}, false, "en-GB", { theme: "light", lang: "en" }],
    ["a Chinese web view", {}, false, "ZH-hk", { theme: "light", lang: "zh" }],
    ["bad stored values", { "tv.theme": "Dark", "tv.lang": "fr", "tv.sidebarCollapsed": "yes" }, true, "de", { theme: "dark", lang: "en" }],
    ["stored values", { "tv.theme": "light", "tv.lang": "zh", "tv.sidebarCollapsed": "true" }, true, "en", { theme: "light", lang: "zh" }],
  ])("with %s applies and writes back the preferences at mount", async (_name, stored, dark, language, expected) => {
    vi.stubGlobal("matchMedia", (query: string) => ({ matches: dark && query === "(prefers-color-scheme: dark)" }));
    vi.spyOn(navigator, "language", "get").mockReturnValue(language);
    const trays: unknown[] = [];
    app = await mountApp([], (command, args) => void (command === "set_tray_locale" && trays.push(args.locale)), stored);

    expect(document.documentElement.getAttribute("data-theme")).toBe(expected.theme);
    expect(document.documentElement.lang).toBe(expected.lang === "zh" ? "zh-CN" : "en");
    expect(document.title).toBe("Talvora");
    expect(trays).toEqual([expected.lang]);
    const collapsed = stored["tv.sidebarCollapsed" as keyof typeof stored] === "true";
    expect({ ...localStorage }).toEqual({
      "tv.theme": expected.theme,
      "tv.sidebarCollapsed": String(collapsed),
      "tv.hideToolCalls": "false",
      "tv.hideThinking": "false",
      // The language is stored only when the user switches it.
      ...("tv.lang" in stored ? { "tv.lang": stored["tv.lang" as keyof typeof stored] } : {}),
    });
    expect(document.querySelector(".app")!.classList.contains("sidebar-collapsed")).toBe(collapsed);
  });
});

describe("the main view's search", () => {
  const cached = [
    summary("s1", { sourceKey: "/s/s1", updatedAt: "2025-05-03T00:00:00.000Z" }),
    summary("s2", { sourceKey: "/s/s2", updatedAt: "2025-05-02T00:00:00.000Z" }),
  ];
  const titleHit: SearchHit = {
    sessionId: "s2",
    messageId: "",
    messageIndex: -1,
    score: -2,
    snippet: "Session <mark>s2</mark>",
    title: "Session s2",
    agent: "claude-code",
  };

  async function typeQuery(value: string) {
    const input = document.querySelector<HTMLInputElement>(".search input")!;
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    await act(async () => {
      setValue.call(input, value);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    // The search goes out after its pause; let it and its answer land.
    await act(() => new Promise((resolve) => setTimeout(resolve, 250)));
    return input;
  }

  async function mountWithSearch(answer: OtherCommand) {
    const queries: unknown[] = [];
    app = await mountApp(cached, (command, args) => {
      if (command !== "search_messages") return null;
      queries.push([args.query, args.limit]);
      return answer(command, args);
    });
    return queries;
  }

  it("opens a title hit's session and returns to the grouped list", async () => {
    const queries = await mountWithSearch(() => [titleHit]);
    const input = await typeQuery("  s2 ");
    expect(queries).toEqual([["s2", 100]]);
    expect(text(".group-label")).toEqual(["1 result for “s2”"]);
    expect(text(".search-hit mark")).toEqual(["s2"]);

    await act(async () => document.querySelector<HTMLButtonElement>(".search-hit")!.click());
    expect(input.value).toBe("");
    expect(document.querySelector(".session-item.active .session-title")!.textContent).toBe("Session s2");
    expect(document.querySelector(".toolbar-title")!.textContent).toBe("Session s2");
    expect(text(".group-label")).toEqual(["p · 2"]);
  });

  it("sends nothing for a query of spaces and keeps the grouped list", async () => {
    const queries = await mountWithSearch(() => [titleHit]);
    await typeQuery("   ");
    expect(queries).toEqual([]);
    expect(text(".group-label")).toEqual(["p · 2"]);
  });

  it("reformats every shown date and relabels the tray when the language switches", async () => {
    const trays: unknown[] = [];
    app = await mountApp(cached, (command, args) => void (command === "set_tray_locale" && trays.push(args.locale)));
    const dates = () => text(".session-item .session-meta").map((line) => line!.split(" · ")[0]);
    expect(dates().every((date) => date!.includes("May"))).toBe(true);
    await act(async () => document.querySelector<HTMLButtonElement>('button[aria-label="Switch language"]')!.click());
    expect(dates().every((date) => /5月/.test(date!))).toBe(true);
    expect(text(".session-item .session-meta")[0]).toMatch(/ · 2 条消息$/);
    expect(trays).toEqual(["en", "zh"]);
  });

  it("shows a failed search as no hits, without the failure's text", async () => {
    await mountWithSearch(() => {
      throw new Error("fts5: syntax error near \"(\"");
    });
    await typeQuery("(");
    expect(text(".group-label")).toEqual(["0 results for “(”"]);
    expect(text(".list-note")).toEqual(["No matches. Try a code symbol, a filename, or a phrase from a prompt."]);
    expect(document.body.textContent).not.toMatch(/syntax error/);
  });
});
