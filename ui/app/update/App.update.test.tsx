// @vitest-environment happy-dom
import "../render/domShim";
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { mountApp } from "../appTestSupport";
import type { MountedApp, OtherCommand } from "../appTestSupport";
import { summary } from "../testSupport";

const cached = [
  summary("a1", { sourceKey: "/s/a1", updatedAt: "2025-05-03T00:00:00.000Z" }),
  summary("a2", { sourceKey: "/s/a2", updatedAt: "2025-05-01T00:00:00.000Z" }),
];

const OFFER = { rid: 3, currentVersion: "0.2.5", version: "0.3.0", body: "Fixes", rawJson: { version: "0.3.0" } };

let app: MountedApp | null = null;
afterEach(() => {
  app?.unmount();
  app = null;
});

/** The App with an updater that answers checks in turn from `answers` (the last one repeats). */
async function mountWithUpdater(answers: (() => unknown)[]) {
  const calls: string[] = [];
  let checks = 0;
  const other: OtherCommand = (command) => {
    calls.push(command);
    if (command === "plugin:updater|check") return answers[Math.min(checks++, answers.length - 1)]!();
    return null;
  };
  app = await mountApp(cached, other);
  await act(async () => {});
  return { container: app.container, calls };
}

const press = (key: string) => act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key })));
const activeTitle = (container: HTMLElement) => container.querySelector(".session-item.active .session-title")?.textContent;
const button = (container: HTMLElement, label: string) =>
  [...container.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === label)!;

describe("the App's update flow", () => {
  it("checks once at start and shows the offer in the sidebar without opening the dialog", async () => {
    const { container, calls } = await mountWithUpdater([() => OFFER]);
    expect(calls.filter((command) => command === "plugin:updater|check")).toHaveLength(1);
    expect(calls).toContain("plugin:resources|close");
    expect(container.querySelector(".sidebar .update-card")?.textContent).toContain("v0.2.5 → v0.3.0");
    expect(container.querySelector("dialog")).toBeNull();

    await act(async () => button(container, "Update").click());
    expect(container.querySelector("dialog.update-dialog")?.textContent).toContain("Version 0.3.0 is available.");
    // The page's shortcuts are off while the dialog is open.
    expect(activeTitle(container)).toBe("Session a1");
    press("j");
    expect(activeTitle(container)).toBe("Session a1");
    press("Escape");
    expect(container.querySelector("dialog")).toBeNull();
    press("j");
    expect(activeTitle(container)).toBe("Session a2");
  });

  it("drops a failed silent check, and shows a failed manual check", async () => {
    const { container } = await mountWithUpdater([
      () => {
        throw "plugin:updater|check not allowed for window main: the capability does not grant it";
      },
    ]);
    expect(container.querySelector(".update-card")).toBeNull();
    expect(container.querySelector("dialog")).toBeNull();
    await act(async () => button(container, "Check for updates").click());
    expect(container.querySelector(".update-error")?.textContent).toBe(
      "Update failed: plugin:updater|check not allowed for window main: the capability does not grant it",
    );
  });

  it("a manual check that finds nothing removes the card", async () => {
    const { container } = await mountWithUpdater([() => OFFER, () => null]);
    expect(container.querySelector(".update-card")).not.toBeNull();
    await act(async () => button(container, "Check for updates").click());
    expect(container.querySelector("dialog")?.textContent).toContain("You are running the latest version.");
    expect(container.querySelector(".update-card")).toBeNull();
  });
});
