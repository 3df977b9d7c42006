// @vitest-environment happy-dom
import { act } from "react";
import { createRoot } from "react-dom/client";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { App } from "./App";
import { BRIDGE_NAME } from "./bridge";
import { state, summary } from "./testSupport";

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;

// Newest first: project A, then B, then A again.
const cached = [
  summary("a1", { sourceKey: "/s/a1", project: "A", updatedAt: "2025-05-03T00:00:00.000Z" }),
  summary("b1", { sourceKey: "/s/b1", project: "B", updatedAt: "2025-05-02T00:00:00.000Z", agent: "codex" }),
  summary("a2", { sourceKey: "/s/a2", project: "A", updatedAt: "2025-05-01T00:00:00.000Z" }),
  summary("u1", { sourceKey: "/s/u1", project: "Unknown project", updatedAt: "2025-04-01T00:00:00.000Z" }),
];

let root: Root;
let container: HTMLElement;
const calls: string[] = [];

beforeEach(async () => {
  localStorage.clear();
  calls.length = 0;
  (globalThis as Record<string, unknown>)[BRIDGE_NAME] = {
    invoke: async (command: string) => {
      calls.push(command);
      if (command === "list_log_files") return cached.map((s) => ({ agent: s.agent, path: s.sourceKey, stamp: "f:1:1" }));
      if (command === "load_cache_snapshot") return { summaries: cached, sources: cached.map((s) => state(s.sourceKey)) };
      return null;
    },
  };
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () => root.render(<App />));
  await act(async () => {});
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  delete (globalThis as Record<string, unknown>)[BRIDGE_NAME];
});

const labels = () => [...container.querySelectorAll(".group-label")].map((el) => el.textContent);
const activeTitle = () => container.querySelector(".session-item.active .session-title")?.textContent;
const press = (key: string) => act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key })));

describe("App", () => {
  it("groups the cached list by project and walks it in time order with j and k", () => {
    expect(calls).not.toContain("read_log_file");
    expect(labels()).toEqual(["A · 2", "B · 1", "Unknown project · 1"]);
    expect(activeTitle()).toBe("Session a1");
    press("j");
    expect(activeTitle()).toBe("Session b1");
    press("j");
    press("j");
    press("j");
    expect(activeTitle()).toBe("Session u1");
    press("k");
    expect(activeTitle()).toBe("Session a2");
    expect(container.querySelector(".notice.real")?.textContent).toMatch(/^Found 4 sessions in 4 files\. Skipped 0 items/);
  });

  it("filters by agent without dropping the selection, and switches language", async () => {
    const chip = [...container.querySelectorAll<HTMLButtonElement>(".chip")].find((el) => el.textContent === "◎Codex")!;
    await act(async () => chip.click());
    expect(labels()).toEqual(["B · 1"]);
    expect(container.querySelector(".toolbar-title")?.textContent).toBe("Session a1");
    expect(chip.getAttribute("aria-pressed")).toBe("true");

    const language = container.querySelector<HTMLButtonElement>('button[aria-label="Switch language"]')!;
    await act(async () => language.click());
    expect(document.documentElement.lang).toBe("zh-CN");
    expect(localStorage.getItem("tv.lang")).toBe("zh");
    expect(calls.filter((c) => c === "set_tray_locale")).toHaveLength(2);
    await act(async () => container.querySelector<HTMLButtonElement>(".chip")!.click());
    expect(labels()).toContain("未知项目 · 1");
  });
});
