// The built page in a real browser against the real command host and a fixture home.
import assert from "node:assert/strict";
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import type { Page } from "playwright-core";
import { CJK_WORD, FIXTURE_SESSIONS, TOOL_PHRASE, writeSession } from "./fixtureHome";
import { bridgeCalls, hostBinary, launchBrowser, makeWorld, OUTPUT_DIR, startHost } from "./harness";
import type { Browser, Host } from "./harness";

const SESSION_COUNT = FIXTURE_SESSIONS.length;
const doneNotice = (sessions: number, files: number) =>
  new RegExp(`^Found ${sessions} session${sessions === 1 ? "" : "s"} in ${files} file${files === 1 ? "" : "s"}\\.`);

let world: ReturnType<typeof makeWorld>;
let host: Host;
let browser: Browser;
let page: Page;

async function openPage(): Promise<Page> {
  const opened = await browser.context.newPage();
  await opened.goto(`${host.url}/index.html`);
  return opened;
}

async function waitForScan(target: Page, sessions = SESSION_COUNT) {
  await target.locator(".notice.real.closable").filter({ hasText: doneNotice(sessions, SESSION_COUNT) }).waitFor();
}

const groupLabels = (target: Page) => target.locator(".session-list .group-label").allTextContents();
const sessionTitles = (target: Page) => target.locator(".session-list .session-title").allTextContents();
const activeTitle = (target: Page) => target.locator(".session-item.active .session-title").textContent();

/** The sources the scan read: the viewer's one load of the shown session is left out. */
async function scanReads(target: Page): Promise<(string | undefined)[]> {
  await target.locator(".conversation .msg").first().waitFor();
  const reads = (await bridgeCalls(target)).filter((call) => call.command === "read_log_file").map((call) => call.path);
  const title = await activeTitle(target);
  const shown = FIXTURE_SESSIONS.find((session) => session.title === title);
  const viewerRead = shown ? reads.lastIndexOf(join(world.home, shown.path)) : -1;
  if (viewerRead >= 0) reads.splice(viewerRead, 1);
  return reads;
}

describe("the page with the real host", { skip: !existsSync(hostBinary()) && `no ${hostBinary()}` }, () => {
  before(async () => {
    mkdirSync(OUTPUT_DIR, { recursive: true });
    world = makeWorld();
    host = await startHost(world.home, world.dataHome);
    browser = await launchBrowser(world.profile);
    page = await openPage();
  });

  after(async () => {
    await browser?.close();
    await host?.stop();
    world?.remove();
  });

  it("lists every fixture session grouped by project on the first scan", async () => {
    await waitForScan(page);
    assert.deepEqual((await groupLabels(page)).sort(), ["atlas · 2", "harbor · 2", "notes · 1"]);
    assert.deepEqual((await sessionTitles(page)).sort(), FIXTURE_SESSIONS.map((s) => s.title).sort());
    const reads = await scanReads(page);
    assert.deepEqual(
      [...reads].sort(),
      FIXTURE_SESSIONS.map((s) => join(world.home, s.path)).sort(),
    );
    await page.screenshot({ path: join(OUTPUT_DIR, "page-1280x820.png") });
  });

  it("finds a phrase from a tool call and a CJK word, with highlighted snippets", async () => {
    const search = page.getByRole("textbox", { name: "Search sessions" });
    for (const [query, title] of [
      [TOOL_PHRASE, "Speed up the tile renderer"],
      [CJK_WORD, FIXTURE_SESSIONS[1]!.title],
    ] as const) {
      await search.fill(query);
      const hit = page.locator(".search-hit").filter({ hasText: title }).first();
      await hit.waitFor();
      assert.ok((await hit.locator("mark").count()) > 0, `no highlighted match for ${query}`);
      const snippet = (await hit.locator(".hit-snippet").textContent()) ?? "";
      assert.ok(snippet.indexOf(query) > 0, `the snippet lost the text around the match: ${snippet}`);
      assert.match((await page.locator(".session-list .group-label").first().textContent()) ?? "", /results? for/);
    }
    await page.locator(".search-hit").first().click();
    assert.equal(await search.inputValue(), "");
    assert.equal(await page.locator(".toolbar-title").textContent(), FIXTURE_SESSIONS[1]!.title);

    await search.fill("zzqx_nothing_matches_this");
    await page.getByText("No matches. Try a code symbol, a filename, or a phrase from a prompt.").waitFor();
    await search.fill("");
  });

  it("filters the list with the agent chips", async () => {
    const chips = page.getByRole("group", { name: "Filter by agent" }).getByRole("button");
    assert.deepEqual(await chips.allTextContents(), ["All agents", "✳Claude", "◎Codex", "⌖Cursor", "WWorkBuddy"]);
    await chips.filter({ hasText: "Codex" }).click();
    assert.deepEqual(await groupLabels(page), ["harbor · 1"]);
    assert.equal(await chips.filter({ hasText: "Codex" }).getAttribute("aria-pressed"), "true");
    await chips.filter({ hasText: "All agents" }).click();
    assert.equal((await sessionTitles(page)).length, SESSION_COUNT);
  });

  it("answers the keyboard shortcuts", async () => {
    const search = page.getByRole("textbox", { name: "Search sessions" });
    await page.locator(".toolbar-title").click();
    await page.keyboard.press("/");
    assert.ok(await search.evaluate((el) => el === document.activeElement));
    await page.keyboard.type("/renderer");
    assert.equal(await search.inputValue(), "/renderer");
    await page.keyboard.press("Escape");
    assert.ok(await search.evaluate((el) => el !== document.activeElement));
    assert.equal(await search.inputValue(), "/renderer");
    await page.keyboard.press("Escape");
    assert.equal(await search.inputValue(), "");

    const ordered = [...FIXTURE_SESSIONS].reverse().map((s) => s.title);
    await page.locator(".session-item").filter({ hasText: ordered[0]! }).click();
    await page.locator(".toolbar-title").click();
    await page.keyboard.press("j");
    assert.equal(await activeTitle(page), ordered[1]);
    await page.keyboard.press("k");
    await page.keyboard.press("k");
    assert.equal(await activeTitle(page), ordered[0]);
  });

  it("keeps the language and theme across a reload", async () => {
    const startTheme = await page.evaluate(() => document.documentElement.dataset.theme);
    await page.getByRole("button", { name: "Switch language" }).click();
    await page.getByRole("button", { name: startTheme === "dark" ? "☀ 浅色" : "◐ 深色" }).click();
    await page.reload();
    await waitForScanZh(page);
    assert.equal(await page.evaluate(() => document.documentElement.lang), "zh-CN");
    assert.notEqual(await page.evaluate(() => document.documentElement.dataset.theme), startTheme);
    assert.equal(await page.getByRole("button", { name: "切换语言" }).textContent(), "EN");
    await page.screenshot({ path: join(OUTPUT_DIR, "page-zh-1280x820.png") });
    await page.setViewportSize({ width: 700, height: 800 });
    await page.screenshot({ path: join(OUTPUT_DIR, "page-700x800.png") });
    // Narrow windows show one column: the conversation while a session is selected.
    assert.ok(await page.locator(".main").isVisible());
    assert.ok(!(await page.locator(".sidebar").isVisible()));
    assert.ok(!(await page.locator(".sidebar-toggle").isVisible()));
    await page.getByRole("button", { name: "切换语言" }).click();
    await page.setViewportSize({ width: 1280, height: 820 });
  });

  it("shows the cached list on a second start and parses nothing", async () => {
    await browser.close();
    await host.stop();
    host = await startHost(world.home, world.dataHome);
    browser = await launchBrowser(world.profile);
    page = await openPage();
    await waitForScan(page);
    assert.equal((await sessionTitles(page)).length, SESSION_COUNT);
    const commands = (await bridgeCalls(page)).map((call) => call.command);
    assert.deepEqual(await scanReads(page), [], `the second start read sources: ${commands.join(", ")}`);
    assert.ok(!commands.includes("cache_sessions"));
  });

  it("parses a changed source again", async () => {
    const changed = FIXTURE_SESSIONS[2]!;
    const prompt = "Add a quiet flag to the importer as well";
    const path = writeSession(world.home, changed, [
      changed.lines[0],
      { timestamp: "2025-06-01T09:59:00.000Z", type: "response_item", payload: { type: "message", role: "user", content: [{ type: "input_text", text: prompt }] } },
    ]);
    await page.reload();
    await waitForScan(page);
    assert.deepEqual(await scanReads(page), [path]);
    assert.ok((await sessionTitles(page)).includes(prompt));
  });

  it("is dark from the first paint on a dark system without a stored theme, and stays dark when the system turns light", async () => {
    const first = await browser.context.newPage();
    // Notes the theme when the parser first inserts the body, long before the interface mounts.
    await first.addInitScript(() => {
      const seen = window as unknown as { __bodyTheme?: string | null };
      new MutationObserver((_records, observer) => {
        if (!document.body) return;
        seen.__bodyTheme = document.documentElement.getAttribute("data-theme");
        observer.disconnect();
      }).observe(document, { childList: true, subtree: true });
    });
    await first.goto(`${host.url}/index.html`);
    const stored = await first.evaluate(() => localStorage.getItem("tv.theme"));
    await first.evaluate(() => localStorage.removeItem("tv.theme"));
    await first.emulateMedia({ colorScheme: "dark" });
    try {
      await first.reload();
      await waitForScan(first);
      assert.equal(await first.evaluate(() => (window as unknown as { __bodyTheme?: string }).__bodyTheme), "dark");
      assert.equal(await first.evaluate(() => localStorage.getItem("tv.theme")), "dark");
      await first.emulateMedia({ colorScheme: "light" });
      await first.reload();
      await waitForScan(first);
      assert.equal(await first.evaluate(() => (window as unknown as { __bodyTheme?: string }).__bodyTheme), "dark");
      assert.equal(await first.evaluate(() => document.documentElement.dataset.theme), "dark");
    } finally {
      await first.evaluate((theme) => (theme === null ? localStorage.removeItem("tv.theme") : localStorage.setItem("tv.theme", theme)), stored);
      await first.close();
    }
  });
});

async function waitForScanZh(target: Page) {
  await target.locator(".notice.real.closable").filter({ hasText: `找到 ${SESSION_COUNT} 个会话` }).waitFor();
}
