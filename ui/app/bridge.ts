// The one place that knows how the desktop shell exposes its command bridge to the page.
// The shell injects the object before any page script runs; in a plain browser it is absent.

/** The surface the shell's bridge offers the page: named commands with JSON arguments. */
export interface CommandBridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
}

/** Name of the bridge object on the page's global window. */
export const BRIDGE_NAME = "__TALVORA_IPC__";

/** The bridge object, or null outside the desktop shell. */
export function findBridge(): CommandBridge | null {
  const holder = globalThis as unknown as Record<string, unknown>;
  const candidate = holder[BRIDGE_NAME] as Partial<CommandBridge> | undefined;
  if (candidate && typeof candidate.invoke === "function") return candidate as CommandBridge;
  return null;
}

/** True when the page runs inside the desktop shell, which is when commands can be sent. */
export function isDesktopShell(): boolean {
  return findBridge() !== null;
}
