// The conversation viewer of the built page in a real browser, against the real command
// host: a fixture session with code, thinking, tool calls, an embedded image, hostile raw
// HTML and enough messages to need more than the first page.
import assert from "node:assert/strict";
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import type { Page } from "playwright-core";
import { toolResultWithImage } from "../app/viewer/logFixture";
import { FIXTURE_SESSIONS, writeSession } from "./fixtureHome";
import type { FixtureSession } from "./fixtureHome";
import { hostBinary, launchBrowser, makeWorld, OUTPUT_DIR, startHost } from "./harness";
import type { Browser, Host } from "./harness";
import { waitUntilInView } from "./inView";

const TITLE = "Walk me through the tile cache";
const FAR_WORD = "quokkaflux";
const FILLER_PAIRS = 60;

const at = (second: number) => new Date(Date.UTC(2025, 6, 1, 8, 0, second)).toISOString();
const cwd = "/work/atlas";

function viewerSession(trackerUrl: string): FixtureSession {
  const lines: unknown[] = [
    { type: "user", cwd, timestamp: at(0), message: { role: "user", content: TITLE } },
    {
      type: "assistant",
      cwd,
      timestamp: at(1),
      message: {
        role: "assistant",
        content: [
          { type: "thinking", thinking: "Start from the cache module" },
          {
            type: "text",
            text:
              "The cache keeps tiles by key:\n```ts\nconst cache = new Map<string, Tile>();\n```\n" +
              `| key | size |\n|---|--:|\n| a | 12 |\n\n<img src="${trackerUrl}/raw.png"> ![diagram](${trackerUrl}/md.png) ` +
              '<a href="https://example.org/docs" target="_blank">docs</a>\n\n<style>.sidebar{display:none}</style>',
          },
          { type: "tool_use", id: "t1", name: "Bash", input: { command: "ls tiles" } },
        ],
      },
    },
    toolResultWithImage("t1", "tile-0.png", at(2)),
  ];
  for (let i = 0; i < FILLER_PAIRS; i++) {
    lines.push({ type: "user", cwd, timestamp: at(3 + 2 * i), message: { role: "user", content: `Question ${i}` } });
    lines.push({
      type: "assistant",
      cwd,
      timestamp: at(4 + 2 * i),
      message: { role: "assistant", content: [{ type: "text", text: `Answer ${i}` }] },
    });
  }
  lines.push({ type: "user", cwd, timestamp: at(200), message: { role: "user", content: `And the ${FAR_WORD} setting?` } });
  return { path: ".claude/projects/-work-atlas/3333-view.jsonl", agent: "claude-code", title: TITLE, project: "atlas", lines };
}

let world: ReturnType<typeof makeWorld>;
let host: Host;
let browser: Browser;
let page: Page;
const requested: string[] = [];
const TRACKER = "http://127.0.0.1:9";

async function openViewedSession(target: Page) {
  await target.locator(".notice.real.closable").filter({ hasText: /^Found \d+ sessions/ }).waitFor();
  await target.locator(".session-item").filter({ hasText: TITLE }).click();
  await target.locator(".msg.user").filter({ hasText: TITLE }).waitFor();
}

const toggle = (target: Page, name: string) => target.locator("button.viewer-toggle").filter({ hasText: name });

describe("the conversation viewer with the real host", { skip: !existsSync(hostBinary()) && `no ${hostBinary()}` }, () => {
  before(async () => {
    mkdirSync(OUTPUT_DIR, { recursive: true });
    world = makeWorld();
    writeSession(world.home, viewerSession(TRACKER));
    host = await startHost(world.home, world.dataHome);
    browser = await launchBrowser(world.profile);
    page = await browser.context.newPage();
    page.on("request", (request) => requested.push(request.url()));
    await page.goto(`${host.url}/index.html`);
    await openViewedSession(page);
  });

  after(async () => {
    await browser?.close();
    await host?.stop();
    world?.remove();
  });

  it("shows the messages with highlighted code, a table, thinking and the embedded image", async () => {
    const reply = page.locator(".msg.assistant").first();
    assert.equal(await reply.locator(".code-block code.language-ts .hljs-keyword").first().textContent(), "const");
    const color = await reply.locator(".code-block code.hljs").evaluate((el) => getComputedStyle(el).color);
    assert.equal(color, "rgb(201, 209, 217)");
    assert.equal(await reply.locator(".md-table-wrap[tabindex='0'] td.md-align-right").textContent(), "12");
    assert.equal(await reply.locator("details.thinking > summary").textContent(), "Thinking");

    const toolCard = page.locator(".msg.tool details.tool-card").filter({ has: page.locator(".msg-images") });
    await toolCard.locator("summary").click();
    const thumb = toolCard.locator("button.msg-image-thumb");
    assert.equal(await thumb.getAttribute("aria-label"), "Enlarge image: Image 1");
    await thumb.locator("img").evaluate((img: HTMLImageElement) => img.decode());
    assert.equal(await thumb.locator("img").evaluate((img: HTMLImageElement) => img.naturalWidth), 1);
    await page.screenshot({ path: join(OUTPUT_DIR, "viewer-1280x820.png") });

    await thumb.click();
    const dialog = page.getByRole("dialog", { name: "Image preview" });
    await dialog.waitFor();
    assert.ok(await dialog.evaluate((el: HTMLDialogElement) => el.open && el.matches(":modal")));
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.ok(await thumb.evaluate((el) => el === document.activeElement));
  });

  it("loads no image named by the message text, lets it restyle nothing, and keeps a raw link's target", async () => {
    const body = page.locator(".msg.assistant > .msg-body").first();
    assert.equal(await body.locator("img, style").count(), 0);
    assert.ok(await page.locator(".sidebar").isVisible());
    assert.equal(await body.locator(".md-image-placeholder").textContent(), "diagram");
    assert.equal(await body.locator("a[href='https://example.org/docs']").getAttribute("target"), "_blank");
    assert.deepEqual(
      requested.filter((url) => url.startsWith(TRACKER)),
      [],
    );
  });

  it("hides tool calls and thinking with the toggles, and keeps them across a reload", async () => {
    const toolCards = page.locator(".msg.tool");
    assert.ok((await toolCards.count()) > 0);
    await toggle(page, "Conversation only").click();
    await toggle(page, "Hide thinking").click();
    assert.equal(await toolCards.count(), 0);
    assert.equal(await page.locator("details.thinking").count(), 0);
    assert.match((await page.locator(".viewer-filter-status").textContent()) ?? "", /tool records? hidden · 1 thinking record hidden/);

    await page.reload();
    await openViewedSession(page);
    assert.equal(await toggle(page, "Conversation only").getAttribute("aria-pressed"), "true");
    assert.equal(await toggle(page, "Hide thinking").getAttribute("aria-pressed"), "true");
    assert.equal(await toolCards.count(), 0);
    await toggle(page, "Conversation only").click();
    await toggle(page, "Hide thinking").click();
    assert.ok((await toolCards.count()) > 0);
  });

  it("scrolls to the message of a search hit beyond the first page", async () => {
    const cards = page.locator(".conversation > .msg");
    await page.getByRole("textbox", { name: "Search sessions" }).fill(FAR_WORD);
    await page.locator(".search-hit").filter({ hasText: TITLE }).first().click();
    const target = page.locator(".msg.user").filter({ hasText: FAR_WORD });
    await target.waitFor();
    assert.ok((await cards.count()) > 80, "the jump target was not rendered beyond the first page");
    await waitUntilInView(page, { selector: ".msg.user", text: FAR_WORD, area: ".content" });
    assert.equal(FIXTURE_SESSIONS.some((s) => s.title === TITLE), false);
  });
});
