// The main view after the user's logs change under it, in a real browser against the real
// command host: a rescan brings new messages into the open conversation in place, a search
// hit on one of them jumps to it, the selected row stays in view while walking a long list
// with j, and a session whose read failed is read again when clicked once it is repaired.
import assert from "node:assert/strict";
import { appendFileSync, existsSync, mkdirSync, renameSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import type { Page } from "playwright-core";
import { writeSession } from "./fixtureHome";
import type { FixtureSession } from "./fixtureHome";
import { hostBinary, launchBrowser, makeWorld, OUTPUT_DIR, startHost } from "./harness";
import type { Browser, Host } from "./harness";
import { waitUntilInView, whollyInView } from "./inView";

const READING_TITLE = "Trace the slow import path";
const NEW_WORD = "marmaladequill";
const EXTRA = 40;
const cwd = "/work/orchard";

const time = (day: number, minute: number) => new Date(Date.UTC(2025, 11, day, 8, minute)).toISOString();

function readingSession(): FixtureSession {
  const lines: unknown[] = [{ type: "user", cwd, timestamp: time(30, 0), message: { role: "user", content: READING_TITLE } }];
  for (let i = 1; i <= 20; i++) {
    lines.push({
      type: "assistant",
      cwd,
      timestamp: time(30, i),
      message: {
        role: "assistant",
        content: [
          { type: "text", text: `Step ${i}: the importer reads the index, then every chunk.\n\nIt keeps ${i} buffers.` },
          { type: "tool_use", id: `t${i}`, name: "Bash", input: { command: `profile --step ${i}` } },
        ],
      },
    });
    lines.push({
      type: "user",
      cwd,
      timestamp: time(30, i),
      message: { role: "user", content: [{ type: "tool_result", tool_use_id: `t${i}`, content: `step ${i}: ${i * 7} ms` }] },
    });
  }
  return { path: ".claude/projects/-work-orchard/reading.jsonl", agent: "claude-code", title: READING_TITLE, project: "orchard", lines };
}

/** Sessions of two interleaved projects, newest first by index, all older than the reading one. */
function extraSession(index: number): FixtureSession {
  const project = index % 2 ? "quarry" : "meadow";
  const title = `Extra session ${String(index).padStart(2, "0")}`;
  return {
    path: `.claude/projects/-work-${project}/extra-${index}.jsonl`,
    agent: "claude-code",
    title,
    project,
    lines: [
      { type: "user", cwd: `/work/${project}`, timestamp: time(20, 59 - index), message: { role: "user", content: title } },
      {
        type: "assistant",
        cwd: `/work/${project}`,
        timestamp: time(20, 59 - index),
        message: { role: "assistant", content: [{ type: "text", text: `Answer for ${title}.` }] },
      },
    ],
  };
}

let world: ReturnType<typeof makeWorld>;
let host: Host;
let browser: Browser;
let page: Page;
const reading = readingSession();
const extras = Array.from({ length: EXTRA }, (_, i) => extraSession(i));

const row = (title: string) => page.locator(".session-list .session-item").filter({ hasText: title });
/** The list draws only the rows near its visible part: scroll down from the top until the row is drawn. */
async function showRow(title: string) {
  await page.evaluate(() => void (document.querySelector(".session-list")!.scrollTop = 0));
  for (let step = 0; step < 40 && (await row(title).count()) === 0; step++) {
    await page.evaluate(() => void (document.querySelector(".session-list")!.scrollTop += 300));
    await page.waitForTimeout(50);
  }
  return row(title);
}

const activeTitle = () => page.locator(".session-item.active .session-title").textContent();

describe("the main view after the logs change", { skip: !existsSync(hostBinary()) && `no ${hostBinary()}` }, () => {
  before(async () => {
    mkdirSync(OUTPUT_DIR, { recursive: true });
    world = makeWorld();
    writeSession(world.home, reading);
    for (const extra of extras) writeSession(world.home, extra);
    host = await startHost(world.home, world.dataHome);
    browser = await launchBrowser(world.profile);
    page = await browser.context.newPage();
    await page.goto(`${host.url}/index.html`);
    await page.locator(".notice.real.closable").filter({ hasText: /^Found \d+ sessions/ }).waitFor();
  });

  after(async () => {
    await browser?.close();
    await host?.stop();
    world?.remove();
  });

  it("shows messages appended to the open session's log in place after a rescan", async () => {
    await (await showRow(READING_TITLE)).click();
    await page.locator(".msg.user").filter({ hasText: READING_TITLE }).waitFor();
    const toolCard = page.locator(".msg.tool details.tool-card").nth(10);
    await toolCard.locator("summary").click();
    await page.evaluate(() => {
      const area = document.querySelector(".content")!;
      area.scrollTop = 900;
      // A mark on the DOM node itself: a view built again would lose it.
      (document.querySelector(".conversation") as unknown as { kept?: boolean }).kept = true;
    });
    const place = await page.evaluate(() => document.querySelector(".content")!.scrollTop);
    const countBefore = Number(/(\d+) msgs/.exec((await row(READING_TITLE).textContent()) ?? "")?.[1]);
    const cardsBefore = await page.locator(".conversation > .msg").count();

    appendFileSync(
      join(world.home, reading.path),
      [
        { type: "user", cwd, timestamp: time(31, 0), message: { role: "user", content: `And what about the ${NEW_WORD} cache?` } },
        { type: "assistant", cwd, timestamp: time(31, 1), message: { role: "assistant", content: [{ type: "text", text: "It is warm." }] } },
      ]
        .map((line) => JSON.stringify(line) + "\n")
        .join(""),
    );
    await page.getByRole("button", { name: "Rescan" }).click();
    await page.locator(".msg.user").filter({ hasText: NEW_WORD }).waitFor();
    await page.locator(".notice.real.closable").filter({ hasText: /^Found \d+ sessions/ }).waitFor();

    assert.equal(await page.evaluate(() => (document.querySelector(".conversation") as unknown as { kept?: boolean }).kept), true);
    assert.equal(await page.evaluate(() => document.querySelector(".content")!.scrollTop), place);
    assert.equal(await toolCard.evaluate((el: HTMLDetailsElement) => el.open), true);
    assert.equal(await page.locator(".viewer-loading").count(), 0);
    assert.equal(await page.locator(".conversation > .msg").count(), cardsBefore + 2);
    assert.match((await row(READING_TITLE).textContent()) ?? "", new RegExp(`${countBefore + 2} msgs`));
    assert.match((await page.locator(".conversation-meta").textContent()) ?? "", new RegExp(`${countBefore + 2} messages`));
  });

  it("jumps to a new message from its search hit", async () => {
    await page.getByRole("textbox", { name: "Search sessions" }).fill(NEW_WORD);
    await page.locator(".search-hit").filter({ hasText: READING_TITLE }).first().click();
    await waitUntilInView(page, { selector: ".msg.user", text: NEW_WORD, area: ".content" });
  });

  it("keeps the selected row in view while j walks down a long list, and after opening a hit", async () => {
    await (await showRow(READING_TITLE)).click();
    await page.locator("body").click({ position: { x: 900, y: 780 } });
    const selection = { selector: ".session-item.active", area: ".session-list" };
    for (let press = 1; press <= 15; press++) {
      await page.keyboard.press("j");
      assert.ok(await whollyInView(page, selection), `the selection left the list's view after ${press} presses`);
    }
    // Newest first: the reading session, then the extras in order.
    assert.equal(await activeTitle(), extras[14]!.title);

    const last = extras[EXTRA - 1]!.title;
    await page.getByRole("textbox", { name: "Search sessions" }).fill(`"${last}"`);
    await page.locator(".search-hit").filter({ hasText: last }).first().click();
    await page.locator(".session-item.active").filter({ hasText: last }).waitFor();
    assert.ok(await whollyInView(page, selection));
    await page.screenshot({ path: join(OUTPUT_DIR, "rescan-selection-1280x820.png") });
  });

  it("reads a session whose read failed again when it is clicked, once its file is back", async () => {
    // Far down the list, and never opened: nothing of it is held in memory.
    const broken = extras[30]!;
    const file = join(world.home, broken.path);
    renameSync(file, `${file}.away`);
    await page.getByRole("textbox", { name: "Search sessions" }).fill("");
    await (await showRow(broken.title)).click();
    await page.locator(".notice.error").filter({ hasText: "Could not load this conversation" }).waitFor();

    renameSync(`${file}.away`, file);
    await row(broken.title).click();
    await page.locator(".msg.assistant").filter({ hasText: `Answer for ${broken.title}.` }).waitFor();
    assert.equal(await page.locator(".notice.error").count(), 0);
  });
});
