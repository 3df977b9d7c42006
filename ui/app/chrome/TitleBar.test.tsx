// @vitest-environment happy-dom
import { act } from "react";
import { createRoot } from "react-dom/client";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BRIDGE_NAME } from "../bridge";
import { createTranslator } from "../i18n";
import { TitleBar, usesCustomTitleBar } from "./TitleBar";

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;

interface Deferred {
  resolve(value: unknown): void;
  reject(reason: unknown): void;
}

/** A stand-in for the shell: records window operations and answers the maximised query. */
function installShell() {
  const shell = {
    calls: [] as string[],
    maximized: false,
    /** When set, is_maximized answers only when the test settles the pending queries. */
    holdQueries: false,
    pendingQueries: [] as Deferred[],
    refuse: new Set<string>(),
    emitted: [] as [unknown, unknown][],
    /** The tray lookup's answer; a function holds it until the test calls that function. */
    tray: "main-tray" as unknown,
    releaseTray: null as null | ((answer: unknown) => void),
    holdTray: false,
    resizedHandlers: new Set<(payload: unknown) => void>(),
    stopCalls: 0,
    /** When set, listen() fulfils only when the test calls it. */
    holdListen: null as null | (() => void),
    resize() {
      for (const handler of [...shell.resizedHandlers]) handler({ width: 1, height: 1 });
    },
  };
  (globalThis as Record<string, unknown>)[BRIDGE_NAME] = {
    invoke: (command: string, args?: { event?: string; payload?: unknown }) => {
      shell.calls.push(command);
      if (command === "plugin:event|emit") shell.emitted.push([args?.event, args?.payload]);
      if (shell.refuse.has(command)) return Promise.reject(`${command} not allowed for window main`);
      if (command === "plugin:tray|get_by_id") {
        if (!shell.holdTray) return Promise.resolve(shell.tray);
        return new Promise((resolve) => (shell.releaseTray = resolve));
      }
      if (command !== "plugin:window|is_maximized") return Promise.resolve(null);
      if (!shell.holdQueries) return Promise.resolve(shell.maximized);
      return new Promise((resolve, reject) => shell.pendingQueries.push({ resolve, reject }));
    },
    listen: (event: string, handler: (payload: unknown) => void) => {
      expect(event).toBe("resized");
      const stop = () => {
        shell.stopCalls += 1;
        shell.resizedHandlers.delete(handler);
      };
      const subscribe = () => {
        shell.resizedHandlers.add(handler);
        return stop;
      };
      if (!shell.holdListen) return Promise.resolve(subscribe());
      return new Promise<() => void>((resolve) => {
        shell.holdListen = () => resolve(subscribe());
      });
    },
  };
  return shell;
}

let shell: ReturnType<typeof installShell>;
let root: Root | null;
let container: HTMLElement;

beforeEach(() => {
  shell = installShell();
  container = document.createElement("div");
  document.body.append(container);
  root = null;
});

afterEach(() => {
  if (root) act(() => root!.unmount());
  container.remove();
  vi.useRealTimers();
  delete (globalThis as Record<string, unknown>)[BRIDGE_NAME];
});

async function mount(locale: "en" | "zh" = "en") {
  root = createRoot(container);
  await act(async () => root!.render(<TitleBar t={createTranslator(locale)} />));
}

async function unmount() {
  await act(async () => root!.unmount());
  root = null;
}

const bar = () => container.querySelector<HTMLElement>("header.titlebar")!;
const buttons = () => [...container.querySelectorAll<HTMLButtonElement>(".titlebar-controls .titlebar-btn")];
const middleLabel = () => buttons()[1]!.getAttribute("aria-label");
const windowCalls = () =>
  shell.calls.filter((call) => call.startsWith("plugin:window|") && call !== "plugin:window|is_maximized");
const closeLabels = () => [buttons()[2]!.getAttribute("aria-label"), buttons()[2]!.title];

function press(target: Element, init: MouseEventInit) {
  const event = new MouseEvent("mousedown", { bubbles: true, cancelable: true, ...init });
  act(() => void target.dispatchEvent(event));
  return event;
}

describe("usesCustomTitleBar", () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/120.0", true],
    ["mozilla/5.0 (WINDOWS nt 10.0)", true],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)", true],
    ["Mozilla/5.0 (X11; LINUX aarch64)", true],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15", false],
    ["", false],
    [undefined, false],
  ])("inside the shell, user agent %j gives %s", (userAgent, expected) => {
    vi.stubGlobal("navigator", { userAgent });
    expect(usesCustomTitleBar()).toBe(expected);
  });

  it("is false outside the shell whatever the user agent says", () => {
    delete (globalThis as Record<string, unknown>)[BRIDGE_NAME];
    vi.stubGlobal("navigator", { userAgent: "Mozilla/5.0 (Windows NT 10.0) Linux" });
    expect(usesCustomTitleBar()).toBe(false);
  });
});

describe("TitleBar", () => {
  it("draws the brand and three labelled buttons, and each button runs its window operation", async () => {
    await mount();
    const logo = bar().querySelector<HTMLImageElement>(".titlebar-brand img")!;
    expect(logo.getAttribute("src")).toBe("/logo.png");
    expect(logo.getAttribute("alt")).toBe("");
    expect(logo.getAttribute("draggable")).toBe("false");
    expect(bar().querySelector(".titlebar-brand")!.textContent).toBe("Talvora");
    expect(buttons().map((b) => [b.getAttribute("aria-label"), b.title])).toEqual([
      ["Minimize", "Minimize"],
      ["Maximize", "Maximize"],
      ["Close to tray", "Close to tray"],
    ]);
    expect(buttons()[2]!.classList.contains("titlebar-close")).toBe(true);

    for (const button of buttons()) await act(async () => button.click());
    expect(windowCalls()).toEqual(["plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|close"]);
  });

  it.each<[string, unknown, boolean, string]>([
    ["a tray", "main-tray", false, "Close to tray"],
    ["no tray", null, false, "Close and quit"],
    ["another tray's id", "other-tray", false, "Close and quit"],
    ["a refused lookup", "main-tray", true, "Close and quit"],
  ])("names what closing does: with %s the close button reads %j", async (_name, answer, refused, label) => {
    shell.tray = answer;
    if (refused) shell.refuse.add("plugin:tray|get_by_id");
    await mount();
    expect(closeLabels()).toEqual([label, label]);
  });

  it("says closing quits until the shell knows of a tray, then that it closes to the tray", async () => {
    shell.holdTray = true;
    await mount();
    expect(shell.calls.filter((call) => call === "plugin:tray|get_by_id")).toHaveLength(1);
    expect(closeLabels()).toEqual(["Close and quit", "Close and quit"]);
    await act(async () => shell.releaseTray!("main-tray"));
    expect(closeLabels()).toEqual(["Close to tray", "Close to tray"]);
  });

  it("gives the window's frame the bar's background, again at every change of theme", async () => {
    document.documentElement.setAttribute("data-theme", "light");
    await mount();
    bar().style.backgroundColor = "rgb(30, 30, 31)";
    await act(async () => document.documentElement.setAttribute("data-theme", "dark"));
    await act(async () => document.documentElement.setAttribute("lang", "zh-CN"));
    // Once at mount, once for the theme; the change of language leaves the frame alone.
    expect(shell.emitted.map(([event]) => event)).toEqual(["frame-colour", "frame-colour"]);
    expect(shell.emitted[1]).toEqual(["frame-colour", "rgb(30, 30, 31)"]);
  });

  it("speaks the chosen language", async () => {
    shell.maximized = true;
    await mount("zh");
    expect(buttons().map((b) => b.getAttribute("aria-label"))).toEqual(["最小化", "还原", "关闭到托盘"]);
    await unmount();
    shell.tray = null;
    await mount("zh");
    expect(closeLabels()).toEqual(["关闭并退出", "关闭并退出"]);
  });

  it("drags on a primary press of the bar or brand and toggles on the second press of a double click", async () => {
    await mount();
    const brandName = bar().querySelector(".titlebar-brand span")!;
    const first = press(bar(), { button: 0, detail: 1 });
    expect(first.defaultPrevented).toBe(true);
    press(brandName, { button: 0, detail: 2 });
    press(bar().querySelector(".titlebar-brand img")!, { button: 0, detail: 1 });
    expect(windowCalls()).toEqual(["plugin:window|start_dragging", "plugin:window|toggle_maximize", "plugin:window|start_dragging"]);
  });

  it("ignores other buttons of the mouse and never drags from a press on a window button", async () => {
    await mount();
    for (const button of [1, 2]) {
      for (const detail of [1, 2]) {
        const event = press(bar(), { button, detail });
        expect(event.defaultPrevented).toBe(false);
      }
    }
    // Presses on a button itself and on its glyph, single and double.
    for (const button of buttons()) {
      for (const target of [button, button.querySelector("line, rect")!]) {
        press(target, { button: 0, detail: 1 });
        press(target, { button: 0, detail: 2 });
      }
    }
    expect(windowCalls()).toEqual([]);
  });

  it("shows Restore 100 ms after the last resize once the window is maximised, and Maximize after restoring", async () => {
    vi.useFakeTimers();
    await mount();
    expect(middleLabel()).toBe("Maximize");
    const queries = () => shell.calls.filter((call) => call === "plugin:window|is_maximized").length;
    expect(queries()).toBe(1);

    shell.maximized = true;
    act(() => shell.resize());
    await act(async () => vi.advanceTimersByTime(60));
    act(() => shell.resize());
    await act(async () => vi.advanceTimersByTime(60));
    // Each event restarted the wait: nothing was asked yet.
    expect(queries()).toBe(1);
    expect(middleLabel()).toBe("Maximize");
    await act(async () => vi.advanceTimersByTime(40));
    expect(queries()).toBe(2);
    expect(middleLabel()).toBe("Restore");
    expect(buttons()[1]!.title).toBe("Restore");
    expect(buttons()[1]!.querySelectorAll("rect, polyline")).toHaveLength(2);

    shell.maximized = false;
    act(() => shell.resize());
    await act(async () => vi.advanceTimersByTime(100));
    expect(middleLabel()).toBe("Maximize");
    expect(buttons()[1]!.querySelectorAll("rect, polyline")).toHaveLength(1);
  });

  it("keeps the newest answer when an older maximised query answers late", async () => {
    vi.useFakeTimers();
    shell.holdQueries = true;
    await mount();
    act(() => shell.resize());
    await act(async () => vi.advanceTimersByTime(100));
    const [onMount, afterResize] = shell.pendingQueries;
    await act(async () => afterResize!.resolve(true));
    await act(async () => onMount!.resolve(false));
    expect(middleLabel()).toBe("Restore");
  });

  it("keeps its last state and stays usable when the shell refuses or fails", async () => {
    vi.useFakeTimers();
    shell.maximized = true;
    await mount();
    expect(middleLabel()).toBe("Restore");
    for (const operation of ["is_maximized", "minimize", "toggle_maximize", "close", "start_dragging"]) {
      shell.refuse.add("plugin:window|" + operation);
    }
    act(() => shell.resize());
    await act(async () => vi.advanceTimersByTime(100));
    for (const button of buttons()) await act(async () => button.click());
    press(bar(), { button: 0, detail: 1 });
    press(bar(), { button: 0, detail: 2 });
    await act(async () => {});
    expect(middleLabel()).toBe("Restore");
    expect(bar()).not.toBeNull();
  });

  it("keeps its last state when the maximised query answers with something other than a boolean", async () => {
    vi.useFakeTimers();
    shell.maximized = true;
    await mount();
    shell.holdQueries = true;
    act(() => shell.resize());
    await act(async () => vi.advanceTimersByTime(100));
    await act(async () => shell.pendingQueries[0]!.resolve("no"));
    expect(middleLabel()).toBe("Restore");
  });

  it("after unmounting clears the pending wait, drops late answers and stops listening", async () => {
    vi.useFakeTimers();
    shell.holdQueries = true;
    await mount();
    act(() => shell.resize());
    await unmount();
    expect(shell.stopCalls).toBe(1);
    expect(shell.resizedHandlers.size).toBe(0);
    await act(async () => vi.advanceTimersByTime(500));
    expect(shell.calls.filter((call) => call === "plugin:window|is_maximized")).toHaveLength(1);
    // The mount's query answers after the bar is gone: nothing happens.
    await act(async () => shell.pendingQueries[0]!.resolve(true));
  });

  it("stops a listener that the shell hands over only after the bar unmounted", async () => {
    shell.holdListen = () => {};
    await mount();
    await unmount();
    expect(shell.stopCalls).toBe(0);
    await act(async () => shell.holdListen!());
    expect(shell.stopCalls).toBe(1);
    expect(shell.resizedHandlers.size).toBe(0);
  });
});
