// The update controls of the built page in a real browser. The command host has no updater,
// so every check fails: the silent one must leave no trace, a manual one shows the failure
// in the modal dialog, which only the page's own rules close.
import assert from "node:assert/strict";
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import type { Page } from "playwright-core";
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
});
