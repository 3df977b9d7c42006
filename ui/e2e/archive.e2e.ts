// A damaged archive file at the page's first scan, with the real host and the built page: the
// file is kept aside, the scan parses every source into a fresh archive and says why.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import type { Page } from "playwright-core";
import { FIXTURE_SESSIONS } from "./fixtureHome";
import { hostBinary, launchBrowser, makeWorld, startHost } from "./harness";
import type { Browser, Host } from "./harness";

const SESSION_COUNT = FIXTURE_SESSIONS.length;
const REBUILT = "The archive file was damaged: it was kept aside and the archive was rebuilt from the logs.";

let world: ReturnType<typeof makeWorld>;
let host: Host;
let browser: Browser;
let archiveDir: string;
const damaged = "this was never a database\n".repeat(400);

const sessionTitles = (page: Page) => page.locator(".session-list .session-title").allTextContents();
const scanNotice = (page: Page) => page.locator(".notice.real.closable").filter({ hasText: /^.*Found / });

describe("a damaged archive", { skip: !existsSync(hostBinary()) && `no ${hostBinary()}` }, () => {
  before(async () => {
    world = makeWorld();
    archiveDir = join(world.dataHome, "dev.talvora.app");
    mkdirSync(archiveDir, { recursive: true });
    writeFileSync(join(archiveDir, "talvora.db"), damaged);
    host = await startHost(world.home, world.dataHome);
    browser = await launchBrowser(world.profile);
  });

  after(async () => {
    await browser?.close();
    await host?.stop();
    world?.remove();
  });

  it("is kept aside, every session is listed and the notice says the archive was rebuilt", async () => {
    const page = await browser.context.newPage();
    await page.goto(`${host.url}/index.html`);
    const notice = scanNotice(page);
    await notice.waitFor();
    const text = (await notice.textContent()) ?? "";
    assert.ok(text.startsWith(`${REBUILT} Found ${SESSION_COUNT} sessions`), text);
    assert.equal((await sessionTitles(page)).length, SESSION_COUNT);

    const aside = readdirSync(archiveDir).filter((name) => /^talvora\.db\.damaged-\d{8}-\d{6}$/.test(name));
    assert.equal(aside.length, 1, readdirSync(archiveDir).join(", "));
    assert.equal(readFileSync(join(archiveDir, aside[0]!), "utf8"), damaged);

    // The next start finds everything cached and says nothing more about the archive.
    await page.reload();
    await notice.waitFor();
    await page.waitForFunction(() => document.querySelector(".notice.real.closable")?.textContent?.startsWith("Found"));
    assert.equal((await sessionTitles(page)).length, SESSION_COUNT);
    await page.close();
  });
});
