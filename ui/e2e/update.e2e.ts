// The update controls of the built page in a real browser. The command host has no updater,
// so every check fails: the silent one must leave no trace, a manual one shows the failure
// in the modal dialog, which only the page's own rules close. For an offered update the
// updater's operations are answered by the test, which holds the download to keep the
// dialog busy.
import assert from "node:assert/strict";
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import type { Page, Route } from "playwright-core";
import { bridgeCalls, hostBinary, launchBrowser, makeWorld, OUTPUT_DIR, startHost } from "./harness";
import type { Browser, Host } from "./harness";

let world: ReturnType<typeof makeWorld>;
let host: Host;
let browser: Browser;
let page: Page;

const checks = async (target: Page) => (await bridgeCalls(target)).filter((call) => call.command === "plugin:updater|check").length;
const activeTitle = (target: Page) => target.locator(".session-item.active .session-title").textContent();
const searchFocused = (target: Page) => target.getByRole("textbox", { name: "Search sessions" }).evaluate((input) => input === document.activeElement);

describe("the update controls with the real host", { skip: !existsSync(hostBinary()) && `no ${hostBinary()}` }, () => {
  before(async () => {
    mkdirSync(OUTPUT_DIR, { recursive: true });
    world = makeWorld();
    host = await startHost(world.home, world.dataHome);
    browser = await launchBrowser(world.profile);
    page = await browser.context.newPage();
    await page.goto(`${host.url}/index.html`);
    await page.locator(".session-item.active").waitFor();
  });

  after(async () => {
    await browser?.close();
    await host?.stop();
    world?.remove();
  });

  it("checks once at start and shows nothing when that check fails", async () => {
    assert.equal(await checks(page), 1);
    assert.equal(await page.locator(".sidebar-footer .version-label").textContent(), "v0.2.5");
    assert.equal(await page.getByRole("button", { name: "Check for updates" }).isEnabled(), true);
    assert.equal(await page.locator(".update-card").count(), 0);
    assert.equal(await page.getByRole("dialog").count(), 0);
  });

  it("shows a manual check's failure in a modal dialog that keeps the focus and the keys", async () => {
    await page.getByRole("button", { name: "Check for updates" }).click();
    const dialog = page.getByRole("dialog", { name: "Talvora updates" });
    await dialog.locator(".update-error").filter({ hasText: /^Update failed: .+/ }).waitFor();
    assert.equal(await checks(page), 2);
    assert.equal(await dialog.evaluate((element) => element === document.activeElement || element.contains(document.activeElement)), true);
    await page.screenshot({ path: join(OUTPUT_DIR, "update-dialog-error.png") });

    // A click outside does not close it, and the page's shortcuts rest.
    await page.mouse.click(8, 400);
    const before = await activeTitle(page);
    for (const key of ["j", "k", "/"]) await page.keyboard.press(key);
    assert.equal(await dialog.isVisible(), true);
    assert.equal(await activeTitle(page), before);
    assert.equal(await searchFocused(page), false);

    await dialog.getByRole("button", { name: "Retry" }).click();
    await dialog.locator(".update-error").waitFor();
    assert.equal(await checks(page), 3);

    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await page.keyboard.press("/");
    assert.equal(await searchFocused(page), true);
    await page.keyboard.press("Escape");
  });

  it("closes with its close button and with Close", async () => {
    const dialog = page.getByRole("dialog", { name: "Talvora updates" });
    await page.getByRole("button", { name: "Check for updates" }).click();
    await dialog.locator(".update-error").waitFor();
    await dialog.getByRole("button", { name: "Close update dialog" }).click();
    await dialog.waitFor({ state: "detached" });

    await page.getByRole("button", { name: "Check for updates" }).click();
    await dialog.locator(".update-error").waitFor();
    await dialog.getByRole("button", { name: "Close", exact: true }).click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(await page.locator(".update-card").count(), 0);
  });

  it("offers an update, and cannot be dismissed while it downloads", async () => {
    const offered = await browser.context.newPage();
    const answers = new Map<string, (route: Route) => Promise<void>>();
    const held: Route[] = [];
    await offered.route(
      (url) => decodeURIComponent(url.pathname).startsWith("/invoke/plugin:"),
      async (route) => {
        const command = decodeURIComponent(new URL(route.request().url()).pathname).slice("/invoke/".length);
        const answer = answers.get(command);
        if (answer) await answer(route);
        else await route.fallback();
      },
    );
    const json = (value: unknown, status = 200) => async (route: Route) => {
      await route.fulfill({ status, contentType: "application/json", body: JSON.stringify(value) });
    };
    answers.set(
      "plugin:updater|check",
      json({ rid: 1, currentVersion: "0.2.5", version: "9.9.9", body: "Plain", rawJson: { notes_i18n: { en: "**New** things" } } }),
    );
    answers.set("plugin:resources|close", json(null));
    answers.set("plugin:updater|download_and_install", async (route) => void held.push(route));
    // The page records a call before its request reaches the route, so wait for the request itself.
    const nextHeld = async (): Promise<Route> => {
      while (held.length === 0) await offered.waitForTimeout(20);
      return held.shift()!;
    };
    answers.set("plugin:process|restart", json(null));

    await offered.goto(`${host.url}/index.html`);
    await offered.locator(".update-card").filter({ hasText: "v0.2.5 → v9.9.9" }).waitFor();
    assert.equal(await offered.getByRole("dialog").count(), 0);
    await offered.getByRole("button", { name: "Update", exact: true }).click();
    const dialog = offered.getByRole("dialog", { name: "Talvora updates" });
    await dialog.getByText("Version 9.9.9 is available.").waitFor();
    assert.equal(await dialog.locator(".update-notes-body strong").textContent(), "New");

    await dialog.getByRole("button", { name: "Download and install" }).click();
    await dialog.getByText("Downloading… 0%").waitFor();
    await offered.waitForFunction(() =>
      (window as unknown as { __bridgeCalls: { command: string }[] }).__bridgeCalls.some((call) => call.command === "plugin:updater|download_and_install"),
    );
    assert.equal(await dialog.getByRole("button", { name: "Close update dialog" }).count(), 0);
    for (let i = 0; i < 3; i++) await offered.keyboard.press("Escape");
    await offered.mouse.click(8, 400);
    await offered.waitForTimeout(200);
    assert.equal(await dialog.isVisible(), true);
    await offered.screenshot({ path: join(OUTPUT_DIR, "update-dialog-downloading.png") });

    await (await nextHeld()).fulfill({ status: 500, contentType: "application/json", body: JSON.stringify("signature verification failed") });
    await dialog.locator(".update-error").filter({ hasText: "Update failed: signature verification failed" }).waitFor();
    assert.match((await dialog.locator(".update-versions").textContent()) ?? "", /v9\.9\.9/);

    await dialog.getByRole("button", { name: "Retry" }).click();
    await dialog.getByRole("button", { name: "Download and install" }).click();
    await offered.waitForFunction(
      () => (window as unknown as { __bridgeCalls: { command: string }[] }).__bridgeCalls.filter((call) => call.command === "plugin:updater|download_and_install").length === 2,
    );
    await (await nextHeld()).fulfill({ status: 200, contentType: "application/json", body: "null" });
    await dialog.getByText("Update installed. Restarting…").waitFor();
    await offered.keyboard.press("Escape");
    assert.equal(await dialog.isVisible(), true);
    const commands = (await bridgeCalls(offered)).map((call) => call.command).filter((command) => command.startsWith("plugin:"));
    // Each of the four checks closed its handle: at start, two re-checks and the retry.
    assert.equal(commands.at(-1), "plugin:process|restart");
    assert.equal(commands.filter((command) => command === "plugin:resources|close").length, 4);
    await offered.close();
  });
});
