// The main view at a heavy user's scale, through the real page and the real host: a home
// of many small sessions and one very long one. Prints how long an agent chip switch, a
// walk with j and a jump to a far search hit take. Nothing is asserted.
//   BENCH_SESSIONS (default 3000) and BENCH_MESSAGES (default 5000) size the home.
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import type { Page } from "playwright-core";
import { launchBrowser, makeWorld, startHost } from "./harness";
import { waitUntilInView } from "./inView";

const SESSIONS = Number(process.env.BENCH_SESSIONS ?? 3000);
const MESSAGES = Number(process.env.BENCH_MESSAGES ?? 5000);
const FAR_WORD = "zyxwaldo";
const LONG_TITLE = "The long refactoring session";

function write(home: string, path: string, lines: unknown[]) {
  const file = join(home, path);
  mkdirSync(dirname(file), { recursive: true });
  writeFileSync(file, lines.map((line) => JSON.stringify(line)).join("\n") + "\n");
}

const at = (index: number) => new Date(Date.UTC(2025, 0, 1) + index * 60_000).toISOString();

function generateHome(home: string) {
  for (let i = 0; i < SESSIONS; i++) {
    const prompt = `Session ${i}: tidy the module ${i % 97}`;
    if (i % 3 === 1) {
      write(home, `.codex/sessions/2025/01/01/rollout-${i}.jsonl`, [
        { timestamp: at(i), type: "session_meta", payload: { id: `c${i}`, cwd: `/srv/p${i % 60}` } },
        { timestamp: at(i), type: "response_item", payload: { type: "message", role: "user", content: [{ type: "input_text", text: prompt }] } },
      ]);
    } else {
      const cwd = `/work/p${i % 60}`;
      write(home, `.claude/projects/-work-p${i % 60}/${i}.jsonl`, [
        { type: "user", cwd, timestamp: at(i), message: { role: "user", content: prompt } },
        { type: "assistant", cwd, timestamp: at(i), message: { role: "assistant", content: [{ type: "text", text: "Done." }] } },
      ]);
    }
  }
  const cwd = "/work/long";
  const lines: unknown[] = [{ type: "user", cwd, timestamp: at(SESSIONS + 1), message: { role: "user", content: LONG_TITLE } }];
  for (let n = 1; n < MESSAGES; n++) {
    const time = new Date(Date.UTC(2025, 5, 1) + n * 1000).toISOString();
    const word = n === Math.floor(MESSAGES * 0.8) ? ` ${FAR_WORD}` : "";
    const text =
      n % 2
        ? `Step ${n}: the loader now keeps **${n}** entries.\n\n\`\`\`ts\nexport function step${n}(cache: Map<string, number>) {\n  return cache.get("k${n}") ?? ${n};\n}\n\`\`\`\n\n- first point\n- second point${word}`
        : `Question ${n}: what about the next step?${word}`;
    const role = n % 2 ? "assistant" : "user";
    lines.push({ type: role, cwd, timestamp: time, message: { role, content: role === "user" ? text : [{ type: "text", text }] } });
  }
  write(home, ".claude/projects/-work-long/long.jsonl", lines);
}

// Records in the page the longest gap between two frames from now on: how long the page
// was busy at a stretch.
const trackFrames = `(() => {
  window.__longestFrame = 0;
  let last = performance.now();
  const tick = (now) => {
    window.__longestFrame = Math.max(window.__longestFrame, now - last);
    last = now;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
})()`;

/** Runs `action` in the page and answers the milliseconds until the next frame is drawn. */
async function untilPainted(page: Page, action: string): Promise<number> {
  return page.evaluate(`new Promise((done) => {
    const started = performance.now();
    ${action};
    requestAnimationFrame(() => setTimeout(() => done(performance.now() - started), 0));
  })`);
}

const world = makeWorld();
try {
  generateHome(world.home);
  const host = await startHost(world.home, world.dataHome);
  const browser = await launchBrowser(world.profile);
  try {
    const page = await browser.context.newPage();
    await page.addInitScript({ content: trackFrames });
    const started = performance.now();
    await page.goto(`${host.url}/index.html`);
    await page.locator(".notice.real.closable").filter({ hasText: /^Found \d+ sessions/ }).waitFor({ timeout: 600_000 });
    const scanFrame = Number(await page.evaluate("window.__longestFrame"));
    console.log(`first scan of ${SESSIONS + 1 + 5} sessions: ${((performance.now() - started) / 1000).toFixed(1)} s; longest frame ${scanFrame.toFixed(0)} ms`);
    console.log(`session rows in the page: ${await page.locator(".session-list .session-item").count()}`);

    const chip = (name: string) => `[...document.querySelectorAll(".chip")].find((el) => el.textContent.endsWith(${JSON.stringify(name)})).click()`;
    const switches: number[] = [];
    for (const name of ["Codex", "All agents", "Claude", "All agents"]) switches.push(await untilPainted(page, chip(name)));
    console.log(`chip switches: ${switches.map((ms) => ms.toFixed(0)).join(", ")} ms`);

    await page.locator("body").click({ position: { x: 700, y: 700 } });
    const presses: number[] = [];
    for (let i = 0; i < 15; i++) {
      presses.push(await untilPainted(page, `window.dispatchEvent(new KeyboardEvent("keydown", { key: "j" }))`));
    }
    console.log(`j presses: mean ${(presses.reduce((a, b) => a + b, 0) / presses.length).toFixed(0)} ms, longest ${Math.max(...presses).toFixed(0)} ms`);

    await page.getByRole("textbox", { name: "Search sessions" }).fill(FAR_WORD);
    const hit = page.locator(".search-hit").filter({ hasText: LONG_TITLE }).first();
    await hit.waitFor({ timeout: 60_000 });
    await page.evaluate(trackFrames);
    const jumpStarted = performance.now();
    await hit.click();
    await waitUntilInView(page, { selector: ".conversation > .msg", text: FAR_WORD, area: ".content" }, 120_000);
    console.log(`jump to message ${Math.floor(MESSAGES * 0.8)} of ${MESSAGES}: ${(performance.now() - jumpStarted).toFixed(0)} ms until it is in view`);
    const target = Math.floor(MESSAGES * 0.8) + 1;
    await page.waitForFunction(`document.querySelectorAll(".conversation > .msg").length >= ${target}`, undefined, { timeout: 300_000, polling: 200 });
    const longest = await page.evaluate("window.__longestFrame");
    console.log(`all ${target} cards up to it drawn after ${((performance.now() - jumpStarted) / 1000).toFixed(1)} s; longest frame ${Number(longest).toFixed(0)} ms`);
  } finally {
    await browser.close();
    await host.stop();
  }
} finally {
  world.remove();
}
