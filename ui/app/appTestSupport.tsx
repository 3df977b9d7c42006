// Mounts the whole App in a test document, with a stand-in for the shell's command bridge
// that answers the two scan commands from a fixed cache and hands every other command to
// the test.
import { act } from "react";
import { createRoot } from "react-dom/client";
import type { SessionSummary } from "../parsers/index";
import { App } from "./App";
import { BRIDGE_NAME } from "./bridge";
import { state } from "./testSupport";

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;

export type OtherCommand = (command: string, args: Record<string, unknown>) => unknown;

export interface MountedApp {
  container: HTMLElement;
  unmount(): void;
}

/** `stored`: local storage as the page finds it at start (empty by default). */
export async function mountApp(
  cached: readonly SessionSummary[],
  other: OtherCommand = () => null,
  stored: Record<string, string> = {},
): Promise<MountedApp> {
  localStorage.clear();
  for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
  (globalThis as Record<string, unknown>)[BRIDGE_NAME] = {
    invoke: async (command: string, args: Record<string, unknown> = {}) => {
      if (command === "list_log_files") return cached.map((s) => ({ agent: s.agent, path: s.sourceKey, stamp: "f:1:1" }));
      if (command === "load_cache_snapshot") return { summaries: cached, sources: cached.map((s) => state(s.sourceKey)) };
      return other(command, args);
    },
  };
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  await act(async () => root.render(<App />));
  await act(async () => {});
  return {
    container,
    unmount() {
      act(() => root.unmount());
      container.remove();
      delete (globalThis as Record<string, unknown>)[BRIDGE_NAME];
    },
  };
}
