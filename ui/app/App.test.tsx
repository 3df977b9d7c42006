// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mountApp } from "./appTestSupport";
import type { MountedApp } from "./appTestSupport";
import { summary } from "./testSupport";

// Newest first: project A, then B, then A again.
const cached = [
  summary("a1", { sourceKey: "/s/a1", project: "A", updatedAt: "2025-05-03T00:00:00.000Z" }),
  summary("b1", { sourceKey: "/s/b1", project: "B", updatedAt: "2025-05-02T00:00:00.000Z", agent: "codex" }),
  summary("a2", { sourceKey: "/s/a2", project: "A", updatedAt: "2025-05-01T00:00:00.000Z" }),
  summary("u1", { sourceKey: "/s/u1", project: "Unknown project", updatedAt: "2025-04-01T00:00:00.000Z" }),
];

let app: MountedApp;
let container: HTMLElement;
const calls: string[] = [];

beforeEach(async () => {
  calls.length = 0;
  app = await mountApp(cached, (command) => {
    calls.push(command);
    return null;
  });
  container = app.container;
});

afterEach(() => app.unmount());

const labels = () => [...container.querySelectorAll(".group-label")].map((el) => el.textContent);
const activeTitle = () => container.querySelector(".session-item.active .session-title")?.textContent;
const press = (key: string) => act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key })));

describe("App", () => {
  it("groups the cached list by project and walks it in time order with j and k", () => {
    // Nothing is parsed for a clean cache: the one read is the viewer loading the selection.
    expect(calls.filter((command) => command === "read_log_file")).toHaveLength(1);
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
