// The shell's own operations on the page's window and its opener. Every call goes through the
// bridge; outside the shell each one rejects, like a refused operation would.
import { findBridge } from "../bridge";

/** The bridge's event side, which the command wrappers do not need. */
interface EventBridge {
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

function callShell(operation: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const bridge = findBridge();
  if (!bridge) return Promise.reject(new Error("the desktop bridge is not available"));
  return bridge.invoke(operation, args);
}

export function minimizeWindow(): Promise<unknown> {
  return callShell("plugin:window|minimize");
}

export function toggleMaximizeWindow(): Promise<unknown> {
  return callShell("plugin:window|toggle_maximize");
}

export function closeWindow(): Promise<unknown> {
  return callShell("plugin:window|close");
}

export function startDraggingWindow(): Promise<unknown> {
  return callShell("plugin:window|start_dragging");
}

/** Fulfils with the shell's answer only when it is a boolean. */
export async function isWindowMaximized(): Promise<boolean> {
  const answer = await callShell("plugin:window|is_maximized");
  if (typeof answer !== "boolean") throw new Error("is_maximized answered " + String(answer));
  return answer;
}

/** The id of the program's tray icon in the shell. */
const TRAY_ID = "main-tray";

/**
 * Whether the program has a tray icon, and so whether closing the window hides it rather than
 * ending the program. The shell answers once a panel has taken or refused the icon.
 */
export async function hasTray(): Promise<boolean> {
  return (await callShell("plugin:tray|get_by_id", { id: TRAY_ID })) === TRAY_ID;
}

/**
 * Tells the shell the colour of the band around the window that the pointer resizes it by;
 * without a compositor the shell draws that band itself, in its own theme otherwise.
 */
export function setFrameColour(colour: string): Promise<unknown> {
  return callShell("plugin:event|emit", { event: "frame-colour", payload: colour });
}

export function openUrl(url: string): Promise<unknown> {
  return callShell("plugin:opener|open_url", { url });
}

/** Calls `handler` on every size change of the window; fulfils with the function that stops it. */
export function onWindowResized(handler: () => void): Promise<() => void> {
  const bridge = findBridge() as (Partial<EventBridge> & object) | null;
  if (!bridge || typeof bridge.listen !== "function") {
    return Promise.reject(new Error("the desktop bridge is not available"));
  }
  return bridge.listen("resized", () => handler());
}

/** Window and opener calls change nothing on the page when they fail. */
export function ignoreFailure(pending: Promise<unknown>): void {
  pending.catch(() => {});
}
