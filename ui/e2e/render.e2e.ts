// How message text reaches the screen, in a real browser against the real command host:
// SVG in a reply fetches nothing from a tracker on this machine, typed HTML that the
// sanitiser would cut shows as the text typed, a tool's output keeps its shape, and a long
// query does not push the search results out of view.
import assert from "node:assert/strict";
import { existsSync, mkdirSync } from "node:fs";
import { createServer } from "node:http";
import type { Server } from "node:http";
import type { AddressInfo } from "node:net";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import type { Page } from "playwright-core";
import { writeSession } from "./fixtureHome";
import type { FixtureSession } from "./fixtureHome";
import { hostBinary, launchBrowser, makeWorld, OUTPUT_DIR, startHost } from "./harness";
import type { Browser, Host } from "./harness";

const TITLE = "Check how replies render";
const FORM_PROMPT = 'Why does <form onsubmit="go()"> reload the page when I press enter?';
const TEST_OUTPUT = [
  "============================= test session starts ==============================",
  "collected 3 items",
  "",
  "tests/__init__.py ...                                                    [100%]",
  "* 3 files changed, 12 insertions(+), 4 deletions(-)",
  "    NAME        SIZE   MODE",
  "    cache.py    1024   0644",
  "------------------------------- 3 passed in 0.01s -------------------------------",
  `${"x".repeat(600)} end-of-long-line`,
].join("\n");

// Every way the sanitiser's SVG defaults would let a reply fetch from an address.
function svgPayload(tracker: string): string {
  return [
    `<svg width="40" height="40"><filter id="f1"><feImage href="${tracker}/feimage.png" width="40" height="40"/></filter><rect width="40" height="40" filter="url(#f1)"/></svg>`,
    `<svg width="40" height="40"><filter id="f2"><feImage xlink:href="${tracker}/feimage-xlink.png"/></filter><rect width="40" height="40" filter="url(#f2)"/></svg>`,
    `<svg width="40" height="40"><image href="${tracker}/image.png" width="40" height="40"/></svg>`,
    `<svg width="40" height="40"><use href="${tracker}/use.svg#a"/></svg>`,
    `<svg width="40" height="40"><rect width="40" height="40" fill="url(${tracker}/fill.svg#a)"/></svg>`,
    `<svg width="40" height="40"><rect width="40" height="40" filter="url(${tracker}/filter.svg#a)"/></svg>`,
    `<svg width="40" height="40"><rect width="40" height="40" mask="url(${tracker}/mask.svg#a)"/></svg>`,
    `<svg width="40" height="40"><rect width="40" height="40" clip-path="url(${tracker}/clip.svg#a)"/></svg>`,
    `<svg width="40" height="40"><path d="M0 0L40 40" stroke="black" marker-start="url(${tracker}/m1.svg#a)" marker-mid="url(${tracker}/m2.svg#a)" marker-end="url(${tracker}/m3.svg#a)"/></svg>`,
    `<svg width="40" height="40"><linearGradient id="g" href="${tracker}/gradient.svg#b"/><rect width="40" height="40" fill="red"/></svg>`,
  ].join("\n");
}

const at = (second: number) => new Date(Date.UTC(2025, 7, 1, 8, 0, second)).toISOString();
const cwd = "/work/render";

function renderSession(tracker: string): FixtureSession {
  const lines: unknown[] = [
    { type: "user", cwd, timestamp: at(0), message: { role: "user", content: TITLE } },
    {
      type: "assistant",
      cwd,
      timestamp: at(1),
      message: { role: "assistant", content: [{ type: "text", text: `Here are the drawings:\n\n${svgPayload(tracker)}\n\nand a plain one:\n\n<svg width="20" height="20"><circle cx="10" cy="10" r="8" fill="teal"/></svg>` }] },
    },
    { type: "user", cwd, timestamp: at(2), message: { role: "user", content: FORM_PROMPT } },
    {
      type: "assistant",
      cwd,
      timestamp: at(3),
      message: {
        role: "assistant",
        content: [{ type: "text", text: "The form submits. Press <kbd>Enter</kbd> and see **this**:" }],
      },
    },
    {
      type: "assistant",
      cwd,
      timestamp: at(3),
      message: { role: "assistant", content: [{ type: "tool_use", id: "t1", name: "Bash", input: { command: "pytest -q tests/__init__.py" } }] },
    },
    {
      type: "user",
      timestamp: at(4),
      message: { role: "user", content: [{ type: "tool_result", tool_use_id: "t1", content: [{ type: "text", text: TEST_OUTPUT }] }] },
    },
  ];
  return { path: ".claude/projects/-work-render/5555-render.jsonl", agent: "claude-code", title: TITLE, project: "render", lines };
}

interface Tracker {
  url: string;
  requests: string[];
  close(): Promise<void>;
}

async function startTracker(): Promise<Tracker> {
  const requests: string[] = [];
  const server: Server = createServer((request, response) => {
    requests.push(request.url ?? "");
    response.writeHead(404, { "Access-Control-Allow-Origin": "*" }).end();
  });
  await new Promise<void>((listening) => server.listen(0, "127.0.0.1", listening));
  const { port } = server.address() as AddressInfo;
  return { url: `http://127.0.0.1:${port}`, requests, close: () => new Promise((closed) => server.close(() => closed())) };
}

// Long enough for the browser to have sent whatever a drawing asks for.
const settle = (target: Page) => target.waitForTimeout(1500);

let world: ReturnType<typeof makeWorld>;
let host: Host;
let browser: Browser;
let page: Page;
let tracker: Tracker;

describe("message rendering with the real host", { skip: !existsSync(hostBinary()) && `no ${hostBinary()}` }, () => {
  before(async () => {
    mkdirSync(OUTPUT_DIR, { recursive: true });
    tracker = await startTracker();
    world = makeWorld();
    writeSession(world.home, renderSession(tracker.url));
    host = await startHost(world.home, world.dataHome);
    browser = await launchBrowser(world.profile);
    page = await browser.context.newPage();
    await page.goto(`${host.url}/index.html`);
    await page.locator(".notice.real.closable").filter({ hasText: /^Found \d+ sessions/ }).waitFor();
    await page.locator(".session-item").filter({ hasText: TITLE }).click();
    await page.locator(".msg.user").filter({ hasText: TITLE }).waitFor();
  });

  after(async () => {
    await browser?.close();
    await host?.stop();
    world?.remove();
    await tracker?.close();
  });

  it("fetches nothing that a reply's SVG names, though the same markup unsanitised would", async () => {
    const reply = page.locator(".msg.assistant").first();
    await reply.scrollIntoViewIfNeeded();
    await settle(page);
    assert.deepEqual(tracker.requests, []);
    assert.equal(await reply.locator(".msg-body feImage, .msg-body image, .msg-body use, .msg-body [xlink\\:href]").count(), 0);
    // The drawings that named the tracker show as the text typed; the plain one is drawn.
    assert.match((await reply.locator(".msg-body").textContent()) ?? "", /<feImage href="http:\/\/127\.0\.0\.1:\d+\/feimage\.png"/);
    assert.equal(await reply.locator(".msg-body svg circle[fill='teal']").count(), 1);

    // The same markup put into the page as it stands does reach the tracker in this browser,
    // so the silence above is the sanitiser's doing.
    await page.evaluate((html) => {
      const holder = document.createElement("div");
      holder.innerHTML = html;
      document.body.append(holder);
    }, svgPayload(tracker.url));
    await settle(page);
    assert.ok(tracker.requests.length > 0, "the unsanitised markup made no request, so the test shows nothing");
    await page.evaluate(() => document.body.lastElementChild?.remove());
  });

  it("shows a typed form tag as text, keeps allowed HTML, and the search snippet shows it too", async () => {
    const prompt = page.locator(".msg.user").filter({ hasText: "reload the page" });
    assert.equal(await prompt.locator(".msg-body").innerText(), FORM_PROMPT);
    assert.equal(await prompt.locator("form").count(), 0);
    const reply = page.locator(".msg.assistant").filter({ hasText: "The form submits" });
    assert.equal(await reply.locator(".msg-body kbd").textContent(), "Enter");
    assert.equal(await reply.locator(".msg-body strong").textContent(), "this");

    const search = page.getByRole("textbox", { name: "Search sessions" });
    await search.fill("onsubmit");
    const hit = page.locator(".search-hit .hit-snippet").first();
    await hit.waitFor();
    assert.match((await hit.textContent()) ?? "", /<form onsubmit="go\(\)">/);
    assert.equal(await page.locator(".search-hit form").count(), 0);
    await search.fill("");
  });

  it("shows a tool's output and input as preformatted text that wraps and keeps its spaces", async () => {
    const card = page.locator(".msg.tool details.tool-card").filter({ has: page.locator("pre.tool-output") });
    await card.locator("summary").click();
    const output = card.locator("pre.tool-output");
    assert.equal(await output.textContent(), TEST_OUTPUT);
    assert.equal(await output.locator("strong, li, hr, ul").count(), 0);
    const style = await output.evaluate((el) => {
      const computed = getComputedStyle(el);
      return { font: computed.fontFamily, whiteSpace: computed.whiteSpace, fits: el.scrollWidth <= el.clientWidth };
    });
    assert.match(style.font, /monospace/);
    assert.equal(style.whiteSpace, "pre-wrap");
    assert.ok(style.fits, "a long line of output runs out of the card instead of wrapping");
    // Columns line up: the second and third rows start their sizes at the same place.
    const columns = await output.evaluate((el) => {
      const text = el.firstChild as Text;
      return ["SIZE", "1024"].map((needle) => {
        const range = document.createRange();
        range.setStart(text, text.data.indexOf(needle));
        range.setEnd(text, text.data.indexOf(needle) + 1);
        return Math.round(range.getBoundingClientRect().left);
      });
    });
    assert.equal(columns[0], columns[1]);

    const input = page.locator(".msg pre.tool-input").filter({ hasText: "pytest" }).first();
    assert.match((await input.textContent()) ?? "", /pytest -q tests\/__init__\.py/);
    assert.equal(await input.locator("strong").count(), 0);
    assert.equal(await input.evaluate((el) => getComputedStyle(el).whiteSpace), "pre-wrap");
    await page.screenshot({ path: join(OUTPUT_DIR, "render-tool-output.png") });
  });

  it("clips the results label of a very long query to one line and keeps the hits in view", async () => {
    const query = `cache ${"q".repeat(994)}`;
    const search = page.getByRole("textbox", { name: "Search sessions" });
    await search.fill(query);
    const label = page.locator(".session-list .results-label");
    // A hit of this query, not one still held from the last.
    const firstHit = page.locator(".session-list .search-hit").filter({ has: page.locator("mark", { hasText: /^cache$/i }) }).first();
    await firstHit.waitFor();
    const hits = await page.locator(".session-list .search-hit").count();
    assert.equal(await label.textContent(), `${hits} result${hits === 1 ? "" : "s"} for “${query}”`);
    const box = await label.evaluate((el) => {
      const computed = getComputedStyle(el);
      return {
        height: el.getBoundingClientRect().height,
        lineHeight: parseFloat(computed.lineHeight) || parseFloat(computed.fontSize) * 1.6,
        paddings: parseFloat(computed.paddingTop) + parseFloat(computed.paddingBottom),
        clipped: el.scrollWidth > el.clientWidth,
        ellipsis: computed.textOverflow,
      };
    });
    assert.ok(box.height <= box.lineHeight + box.paddings + 1, `the label is ${box.height} px tall`);
    assert.ok(box.clipped);
    assert.equal(box.ellipsis, "ellipsis");
    const [hitBox, listBox] = await Promise.all([firstHit.boundingBox(), page.locator(".session-list").boundingBox()]);
    assert.ok(hitBox && listBox && hitBox.y + hitBox.height <= listBox.y + listBox.height, "the first hit is out of view");
    await page.screenshot({ path: join(OUTPUT_DIR, "render-long-query.png") });
    await search.fill("");
  });
});
