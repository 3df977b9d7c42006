// The page's side of the shell's updater and process plug-ins: check, download and
// install with progress, restart. Outside the shell nothing is ever offered.
import { findBridge } from "../bridge";
import type { CommandBridge } from "../bridge";
import { toUpdateSummary } from "./notes";
import type { OfferedUpdate } from "./notes";
import { UPDATE_CHECK_TIMEOUT_MS } from "./state";
import type { UpdateSummary } from "./state";

/** One report of the download: bytes so far, bytes in all (0 when not reported). */
export interface InstallProgress {
  downloaded: number;
  total: number;
  /** True on the last report only. */
  finished: boolean;
}

export type InstallOutcome = { kind: "changed"; summary: UpdateSummary } | { kind: "up-to-date" } | { kind: "installing" };

/** The event on which the shell reports the download's progress. */
export const PROGRESS_EVENT = "updater://progress";

interface EventBridge extends CommandBridge {
  listen?(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

/** An offered update together with its handle in the shell. */
interface PendingUpdate {
  rid: number;
  offer: OfferedUpdate;
}

/** The failure's message text, whatever form it arrived in. */
export function failureText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

async function askForUpdate(bridge: CommandBridge): Promise<PendingUpdate | null> {
  const answer = await bridge.invoke("plugin:updater|check", { timeout: UPDATE_CHECK_TIMEOUT_MS });
  if (answer === null || answer === undefined) return null;
  if (!isRecord(answer) || typeof answer.version !== "string" || typeof answer.rid !== "number") {
    throw new Error("the updater answered the check with an unreadable update");
  }
  const rid = answer.rid;
  const offer: OfferedUpdate = { version: answer.version, rawJson: answer.rawJson };
  if (typeof answer.date === "string") offer.date = answer.date;
  if (typeof answer.body === "string") offer.body = answer.body;
  return { rid, offer };
}

/** Drops the shell's handle of an update; closing never fails visibly. */
async function closeHandle(bridge: CommandBridge, rid: number): Promise<void> {
  try {
    await bridge.invoke("plugin:resources|close", { rid });
  } catch {
    // The handle dies with the process anyway.
  }
}

/** The offered update, or null when there is none or the page runs outside the shell. */
export async function checkForUpdate(): Promise<UpdateSummary | null> {
  const bridge = findBridge();
  if (!bridge) return null;
  const pending = await askForUpdate(bridge);
  if (!pending) return null;
  try {
    return toUpdateSummary(pending.offer);
  } finally {
    // The page only shows the offer; installing checks again and takes a fresh handle.
    await closeHandle(bridge, pending.rid);
  }
}

function byteCount(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) && value > 0 ? value : 0;
}

/** Turns the shell's progress events into running totals for the callback. */
function progressFollower(onProgress: (progress: InstallProgress) => void) {
  let downloaded = 0;
  let total = 0;
  return (payload: unknown) => {
    if (!isRecord(payload)) return;
    const data = isRecord(payload.data) ? payload.data : {};
    switch (payload.event) {
      case "Started":
        total = byteCount(data.contentLength);
        downloaded = 0;
        onProgress({ downloaded, total, finished: false });
        break;
      case "Progress":
        downloaded += byteCount(data.chunkLength);
        onProgress({ downloaded, total, finished: false });
        break;
      case "Finished":
        onProgress({ downloaded: total, total, finished: true });
        break;
      default:
        break;
    }
  };
}

/** Subscribes before the download starts; a shell that cannot report progress still installs. */
async function followProgress(bridge: EventBridge, handler: (payload: unknown) => void): Promise<() => void> {
  if (typeof bridge.listen !== "function") return () => {};
  try {
    return await bridge.listen(PROGRESS_EVENT, handler);
  } catch {
    return () => {};
  }
}

/**
 * Checks again, and installs only when the offer is still the one the dialog shows, so a
 * newer or withdrawn version is shown to the user before anything is downloaded. On
 * success the program is asked to restart.
 */
export async function installUpdate(shownVersion: string, onProgress: (progress: InstallProgress) => void): Promise<InstallOutcome> {
  const bridge = findBridge() as EventBridge | null;
  if (!bridge) return { kind: "up-to-date" };
  const pending = await askForUpdate(bridge);
  if (!pending) return { kind: "up-to-date" };
  const summary = toUpdateSummary(pending.offer);
  if (summary.version !== shownVersion) {
    await closeHandle(bridge, pending.rid);
    return { kind: "changed", summary };
  }

  let active = true;
  const follower = progressFollower(onProgress);
  // Reports that arrive after the install call settled belong to nothing any more.
  const stop = await followProgress(bridge, (payload) => {
    if (active) follower(payload);
  });
  try {
    await bridge.invoke("plugin:updater|download_and_install", { rid: pending.rid });
  } finally {
    active = false;
    try {
      stop();
    } catch {
      // Listening ends with the page anyway.
    }
    await closeHandle(bridge, pending.rid);
  }

  await bridge.invoke("plugin:process|restart", {});
  return { kind: "installing" };
}
