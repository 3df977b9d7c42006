// @vitest-environment happy-dom
import "../render/domShim";
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { createTranslator, dateLocale } from "../i18n";
import type { Locale } from "../i18n";
import type { UpdaterServices } from "./flow";
import type { UpdateSummary } from "./state";
import type { InstallOutcome, InstallProgress } from "./updater";
import { UpdateDialog } from "./UpdateDialog";
import { UpdateFooter } from "./UpdateFooter";
import { createTestRoot } from "../testSupport";
import { useUpdater } from "./useUpdater";

const OFFER: UpdateSummary = {
  version: "0.3.0",
  date: "2026-12-01T10:00:00Z",
  body: "Plain notes",
  notes: { en: "**Faster** scans\n\n<script>window.__hacked = true</script><a href=\"javascript:alert(1)\">x</a>" },
};

interface Pending<T> {
  resolve(value: T): void;
  reject(reason: unknown): void;
}

/** Services that wait for the test to answer, each call in order. */
function heldServices() {
  const checks: Pending<UpdateSummary | null>[] = [];
  const installs: { progress: (report: InstallProgress) => void; answer: Pending<InstallOutcome> }[] = [];
  const services: UpdaterServices = {
    check: () => new Promise((resolve, reject) => checks.push({ resolve, reject })),
    install: (_version, progress) => new Promise((resolve, reject) => installs.push({ progress, answer: { resolve, reject } })),
  };
  return { services, checks, installs };
}

function Harness({ inShell, services, locale }: { inShell: boolean; services: UpdaterServices; locale: Locale }) {
  const updater = useUpdater(inShell, services);
  const t = createTranslator(locale);
  return (
    <>
      <UpdateFooter inShell={inShell} busy={updater.busy} hint={updater.state.hint} onCheck={updater.manualCheck} onOpenHint={updater.openHint} t={t} />
      {updater.state.open ? (
        <UpdateDialog
          state={updater.state}
          t={t}
          locale={locale}
          dateLocale={dateLocale(locale)}
          onDismiss={updater.dismiss}
          onInstall={updater.install}
          onRetry={updater.manualCheck}
        />
      ) : null}
    </>
  );
}

let root: ReturnType<typeof createTestRoot> | null = null;

afterEach(() => {
  root?.unmount();
  root = null;
});

async function mount(options: { inShell?: boolean; locale?: Locale } = {}) {
  const held = heldServices();
  root = createTestRoot();
  root.render(<Harness inShell={options.inShell ?? true} services={held.services} locale={options.locale ?? "en"} />);
  await act(async () => {});
  return held;
}

async function answer<T>(pending: Pending<T> | undefined, value: T) {
  await act(async () => pending!.resolve(value));
}

const dialog = () => document.querySelector<HTMLDialogElement>("dialog.update-dialog");
const card = () => document.querySelector(".update-card");
const text = (selector: string) => document.querySelector(selector)?.textContent?.trim() ?? null;

function button(label: string): HTMLButtonElement {
  const found = [...document.querySelectorAll("button")].find((b) => b.textContent === label || b.getAttribute("aria-label") === label);
  if (!found) throw new Error(`no button ${label}`);
  return found;
}

async function click(label: string) {
  await act(async () => button(label).click());
}

async function press(key: string) {
  await act(async () => {
    window.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true }));
  });
}

describe("update controls", () => {
  it("shows the card after an offer at start, without opening the dialog; the card opens the offer", async () => {
    const { checks } = await mount();
    expect(checks).toHaveLength(1);
    await answer(checks[0], OFFER);
    expect(dialog()).toBeNull();
    expect(card()?.getAttribute("role")).toBe("status");
    expect(text(".update-card-title")).toBe("New version v0.3.0");
    expect(text(".update-card-step")).toBe("v0.2.5 → v0.3.0");

    await click("Update");
    const shown = dialog()!;
    expect(shown.open).toBe(true);
    expect(document.activeElement).toBe(shown);
    expect(document.getElementById(shown.getAttribute("aria-labelledby")!)?.textContent).toBe("Talvora updates");
    expect(shown.textContent).toContain("Version 0.3.0 is available.");
    expect(text(".update-date")).toMatch(/^Published Dec 1/);
    expect(text(".update-versions")).toBe("Current versionv0.2.5→Latest versionv0.3.0");
    const notes = shown.querySelector(".update-notes-body")!;
    expect(notes.querySelector("strong")?.textContent).toBe("Faster");
    expect(notes.querySelector("script")).toBeNull();
    expect(notes.querySelector("a")?.getAttribute("href") ?? null).toBeNull();
    expect(text(".update-notes-label")).toBe("Release notes");
  });

  it("a manual check that finds nothing says so, with v0.2.5 on both sides, and removes the card", async () => {
    const { checks } = await mount();
    await answer(checks[0], OFFER);
    await click("Check for updates");
    expect(dialog()?.textContent).toContain("Checking for updates…");
    // The version row keeps the card's version while checking.
    expect(text(".update-versions")).toContain("v0.3.0");
    await answer(checks[1], null);
    expect(dialog()?.textContent).toContain("You are running the latest version.");
    expect(text(".update-versions")).toBe("Current versionv0.2.5→Latest versionv0.2.5");
    expect(card()).toBeNull();
    await click("Close");
    expect(dialog()).toBeNull();
  });

  it("leaves out the version row while checking with nothing known", async () => {
    const { checks } = await mount();
    await answer(checks[0], null);
    await click("Check for updates");
    expect(dialog()?.textContent).toContain("Checking for updates…");
    expect(document.querySelector(".update-versions")).toBeNull();
  });

  it("closes on Escape while offering, keeps the card, and ignores Escape and clicks while downloading", async () => {
    const { checks, installs } = await mount();
    await answer(checks[0], OFFER);
    await click("Update");
    await press("Escape");
    expect(dialog()).toBeNull();
    expect(card()).not.toBeNull();

    await click("Update");
    await click("Download and install");
    expect(installs).toHaveLength(1);
    await act(async () => installs[0]!.progress({ downloaded: 335, total: 1000, finished: false }));
    expect(text(".update-dialog [role=status]")).toBe("Downloading… 34%");
    expect(document.querySelector(".update-progress")?.getAttribute("aria-valuenow")).toBe("34");
    expect(document.querySelector<HTMLElement>(".update-progress-fill")?.style.width).toBe("34%");
    expect(document.querySelector(".update-dialog-close")).toBeNull();
    expect(button("Check for updates").disabled).toBe(true);
    expect(button("Update").disabled).toBe(true);

    await press("Escape");
    expect(dialog()?.open).toBe(true);
    await act(async () => installs[0]!.progress({ downloaded: 1000, total: 1000, finished: true }));
    expect(dialog()?.textContent).toContain("Installing update…");
    await act(async () => installs[0]!.answer.resolve({ kind: "installing" }));
    expect(dialog()?.textContent).toContain("Update installed. Restarting…");
    await press("Escape");
    expect(dialog()?.open).toBe(true);
  });

  it("shows a failure in the red box and checks again on Retry", async () => {
    const { checks, installs } = await mount();
    await answer(checks[0], OFFER);
    await click("Update");
    await click("Download and install");
    await act(async () => installs[0]!.answer.reject("signature verification failed"));
    expect(text(".update-error")).toBe("Update failed: signature verification failed");
    expect(document.querySelector(".update-error")?.getAttribute("role")).toBe("alert");
    expect(text(".update-versions")).toContain("v0.3.0");
    await click("Retry");
    expect(checks).toHaveLength(2);
    expect(dialog()?.textContent).toContain("Checking for updates…");
    await click("Close update dialog");
    expect(dialog()).toBeNull();
    // The dismissed check's answer is dropped.
    await answer(checks[1], { version: "0.4.0" });
    expect(dialog()).toBeNull();
    expect(text(".update-card-title")).toBe("New version v0.3.0");
  });

  it.each<[string, UpdateSummary, Locale, string | null]>([
    ["the Chinese notes in English", { version: "0.3.0", notes: { zh: "修复问题" } }, "en", "修复问题"],
    ["the manifest's notes in Chinese", { version: "0.3.0", body: "Plain notes" }, "zh", "Plain notes"],
    ["no notes section without notes", { version: "0.3.0" }, "en", null],
  ])("shows %s", async (_name, summary, locale, shown) => {
    const { checks } = await mount({ locale });
    await answer(checks[0], summary);
    await click(locale === "zh" ? "更新" : "Update");
    expect(text(".update-notes-body")).toBe(shown);
    expect(document.querySelector(".update-date")).toBeNull();
  });

  it("in a plain browser checks nothing and disables the control with its tooltip", async () => {
    const { checks } = await mount({ inShell: false });
    expect(checks).toHaveLength(0);
    const check = button("Check for updates");
    expect(check.disabled).toBe(true);
    expect(check.title).toBe("Updates are available in the desktop app.");
    expect(card()).toBeNull();
    expect(text(".version-label")).toBe("v0.2.5");
  });
});
