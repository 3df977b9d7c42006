// @vitest-environment happy-dom
import { act } from "react";
import { createRoot } from "react-dom/client";
import type { Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { App } from "../App";
import { BRIDGE_NAME } from "../bridge";

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;

const LINUX_AGENT = "Mozilla/5.0 (X11; Ubuntu; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";
const MAC_AGENT = "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15";

let root: Root | null = null;
let container: HTMLElement;
let calls: { command: string; args: unknown }[];

function enterShell() {
  calls = [];
  (globalThis as Record<string, unknown>)[BRIDGE_NAME] = {
    invoke: async (command: string, args: unknown) => {
      calls.push({ command, args });
      if (command === "list_log_files") return [];
      if (command === "load_cache_snapshot") return { summaries: [], sources: [] };
      if (command === "plugin:window|is_maximized") return false;
      return null;
    },
    listen: async () => () => {},
  };
}

async function renderApp(userAgent: string) {
  vi.spyOn(navigator, "userAgent", "get").mockReturnValue(userAgent);
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () => root!.render(<App />));
}

afterEach(() => {
  if (root) act(() => root!.unmount());
  root = null;
  container.remove();
  vi.restoreAllMocks();
  delete (globalThis as Record<string, unknown>)[BRIDGE_NAME];
});

const shell = () => container.firstElementChild!;

describe("the App's window chrome", () => {
  it("puts the title bar first in the window shell inside the desktop window", async () => {
    enterShell();
    await renderApp(LINUX_AGENT);
    expect(shell().className).toBe("window-shell");
    expect(shell().firstElementChild!.matches("header.titlebar")).toBe(true);
    expect(shell().querySelectorAll("header.titlebar")).toHaveLength(1);
    expect(shell().children[1]!.classList.contains("app")).toBe(true);
    await act(async () => container.querySelector<HTMLButtonElement>(".titlebar-close")!.click());
    expect(calls.map((call) => call.command)).toContain("plugin:window|close");
  });

  it.each([
    ["inside the shell on a system the user agent does not name", true, MAC_AGENT],
    ["in a plain browser", false, LINUX_AGENT],
  ])("draws no title bar %s", async (_, inShell, agent) => {
    if (inShell) enterShell();
    await renderApp(agent);
    expect(shell().className).toBe("window-shell");
    expect(container.querySelector(".titlebar")).toBeNull();
    expect(shell().firstElementChild!.classList.contains("app")).toBe(true);
  });

  it("hands links to the opener while it is mounted and leaves them alone once unmounted", async () => {
    enterShell();
    await renderApp(LINUX_AGENT);
    const link = document.createElement("a");
    link.href = "HTTPS://example.com/notes";
    container.querySelector(".app")!.append(link);
    const first = new MouseEvent("click", { bubbles: true, cancelable: true });
    await act(async () => void link.dispatchEvent(first));
    expect(first.defaultPrevented).toBe(true);
    expect(calls.filter((call) => call.command === "plugin:opener|open_url")).toEqual([
      { command: "plugin:opener|open_url", args: { url: "HTTPS://example.com/notes" } },
    ]);

    act(() => root!.unmount());
    root = null;
    document.body.append(link);
    const later = new MouseEvent("click", { bubbles: true, cancelable: true });
    link.addEventListener("click", (event) => event.preventDefault());
    const reachedLink = vi.fn();
    link.addEventListener("click", reachedLink);
    link.dispatchEvent(later);
    expect(reachedLink).toHaveBeenCalled();
    expect(calls.filter((call) => call.command === "plugin:opener|open_url")).toHaveLength(1);
    link.remove();
  });
});
