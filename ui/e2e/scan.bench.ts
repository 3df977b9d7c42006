// The first scan of a heavy user's home through the real page and the real host, against the
// same work driven from Node without a page, then a second start on the archive it left.
// Prints the figures beside their aims; nothing is asserted. Run with `npm run bench:scan`.
//   BENCH_MB (default 1024) and BENCH_SESSIONS (default 2000) size the generated home;
//   BENCH_MB=300 BENCH_SESSIONS=600 is a quicker run.
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { writeHeavyHome } from "../bench/heavyHome";
import { launchBrowser, startHost } from "./harness";
import { floorScan } from "./scanFloor";

const TOTAL_MB = Number(process.env.BENCH_MB ?? 1024);
const SESSIONS = Number(process.env.BENCH_SESSIONS ?? 2000);
const WAIT_MS = 30 * 60_000;

const DONE = /Found (\d+) sessions?/;

const AIMS = { ratio: 1.3, stallMs: 250, rssMb: 400, secondStartMs: 1000 };

// Runs in the page before its own scripts: notes when the first row and the done notice
// appear (in the page's own clock, from the start of navigation), records long main-thread
// tasks and gaps between animation frames (either shows a stall the user would feel), and
// keeps every resource timing entry. Plain script text, so the test runner's transpiler adds
// nothing to it.
const PROBE = `(() => {
  const probe = { longTasks: [], frameGaps: [] };
  window.__stallProbe = probe;
  const watcher = new MutationObserver(() => {
    if (probe.firstRowAt === undefined && document.querySelector(".session-item")) probe.firstRowAt = performance.now();
    const notice = document.querySelector(".notice.real.closable");
    if (probe.doneAt === undefined && notice && ${DONE}.test(notice.textContent)) probe.doneAt = performance.now();
    if (probe.firstRowAt !== undefined && probe.doneAt !== undefined) watcher.disconnect();
  });
  watcher.observe(document, { subtree: true, childList: true, characterData: true });
  try {
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) probe.longTasks.push([entry.startTime, entry.duration]);
    }).observe({ type: "longtask", buffered: true });
  } catch (unsupported) {}
  let last = 0;
  const frame = (now) => {
    if (last && now - last > 50) probe.frameGaps.push([last, now - last]);
    last = now;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  performance.setResourceTimingBufferSize(1000000);
})();`;

interface Stalls {
  longestTask: number;
  longestFrameGap: number;
}

/** The longest long task and frame gap from the first listing request until now. */
function stallsDuringScan(page: Page): Promise<Stalls> {
  // Text, like the probe: a function would reach the page with the transpiler's helpers.
  return page.evaluate(`(() => {
    const probe = window.__stallProbe;
    const listing = window.__bridgeTimings.find((entry) => entry.command === "list_log_files");
    const from = listing ? listing.startTime : 0;
    const longest = (spans) => spans.filter(([start]) => start >= from).reduce((most, [, length]) => Math.max(most, length), 0);
    return { longestTask: longest(probe.longTasks), longestFrameGap: longest(probe.frameGaps) };
  })()`);
}

/** Count, total and longest time of the page's requests and commands, by file or command name. */
function fetchFigures(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const byName = new Map<string, { count: number; total: number; longest: number }>();
    const commands = (window as unknown as { __bridgeTimings: { command: string; duration: number }[] }).__bridgeTimings;
    const files = performance.getEntriesByType("resource").map((entry) => ({ name: entry.name.replace(/.*\//, ""), duration: entry.duration }));
    for (const entry of [...files, ...commands.map(({ command, duration }) => ({ name: command, duration }))]) {
      const name = entry.name;
      const figure = byName.get(name) ?? { count: 0, total: 0, longest: 0 };
      figure.count += 1;
      figure.total += entry.duration;
      figure.longest = Math.max(figure.longest, entry.duration);
      byName.set(name, figure);
    }
    return [...byName].map(([name, f]) => `${name} ×${f.count} ${f.total.toFixed(0)} ms (longest ${f.longest.toFixed(0)} ms)`);
  });
}

/** Peak resident memory of a process so far, in MiB (the kernel's high-water mark). */
function peakRssMb(pid: number): number {
  const line = readFileSync(`/proc/${pid}/status`, "utf8").match(/^VmHWM:\s+(\d+) kB/m);
  return line ? Number(line[1]) / 1024 : NaN;
}

/**
 * Opens the page and waits for its start-up scan. Times are the page's own, from the start of
 * navigation to the first listed row and to the done notice.
 */
async function openAndScan(page: Page, url: string) {
  await page.goto(`${url}/index.html`);
  const notice = page.locator(".notice.real.closable").filter({ hasText: DONE });
  await notice.waitFor({ timeout: WAIT_MS });
  const sessions = Number(DONE.exec((await notice.textContent()) ?? "")?.[1] ?? NaN);
  await page.waitForFunction("window.__stallProbe.firstRowAt !== undefined && window.__stallProbe.doneAt !== undefined");
  const [listed, total] = (await page.evaluate("[window.__stallProbe.firstRowAt, window.__stallProbe.doneAt]")) as number[];
  return { listed: listed!, total: total!, sessions };
}

const aim = (ok: boolean) => (ok ? "within aim" : "OVER AIM");
const seconds = (ms: number) => `${(ms / 1000).toFixed(2)} s`;

async function main() {
  const root = mkdtempSync(join(tmpdir(), "talvora-scan-bench-"));
  // Whatever is started is stopped again, also when a step fails.
  const running: { stop(): Promise<void> }[] = [];
  const started = <T extends { stop(): Promise<void> } | { close(): Promise<void> }>(thing: T): T => {
    running.push("stop" in thing ? thing : { stop: () => thing.close() });
    return thing;
  };
  const dirs = { home: join(root, "home"), floorData: join(root, "floor-data"), pageData: join(root, "page-data"), profile: join(root, "profile") };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true });
  try {
    const generating = performance.now();
    const sources = writeHeavyHome(dirs.home, { sessions: SESSIONS, totalBytes: TOTAL_MB * 1024 * 1024 });
    const mb = sources.reduce((sum, source) => sum + source.bytes, 0) / 1048576;
    const claude = sources.filter((source) => source.agent === "claude-code").length;
    const largest = Math.max(...sources.map((source) => source.bytes)) / 1048576;
    console.log(
      `home: ${sources.length} sessions (${claude} Claude Code, ${sources.length - claude} Codex), ${mb.toFixed(1)} MB, ` +
        `largest ${largest.toFixed(1)} MB; generated in ${seconds(performance.now() - generating)}`,
    );

    // The floor first, into its own archive, with its own host.
    const floorHost = started(await startHost(dirs.home, dirs.floorData));
    const floor = await floorScan(floorHost.url);
    const floorRss = peakRssMb(floorHost.pid);
    await floorHost.stop();

    // The cold scan through the page.
    const host = started(await startHost(dirs.home, dirs.pageData));
    let browser = started(await launchBrowser(dirs.profile));
    let page = await browser.context.newPage();
    await page.addInitScript({ content: PROBE });
    const cdp = await browser.context.newCDPSession(page);
    await cdp.send("Performance.enable");
    let peakHeap = 0;
    const sampler = setInterval(async () => {
      try {
        const { metrics } = await cdp.send("Performance.getMetrics");
        peakHeap = Math.max(peakHeap, metrics.find((m) => m.name === "JSHeapUsedSize")?.value ?? 0);
      } catch {
        // the page is between loads
      }
    }, 200);
    const cold = await openAndScan(page, host.url);
    clearInterval(sampler);
    const stalls = await stallsDuringScan(page);
    const fetches = await fetchFigures(page);
    const pageRss = peakRssMb(host.pid);
    await browser.close();
    await host.stop();

    // A second start: a new host and browser on the archive and profile the first one left.
    const secondHost = started(await startHost(dirs.home, dirs.pageData));
    browser = started(await launchBrowser(dirs.profile));
    page = await browser.context.newPage();
    await page.addInitScript({ content: PROBE });
    const second = await openAndScan(page, secondHost.url);
    await browser.close();
    await secondHost.stop();

    const ratio = cold.total / (floor.seconds * 1000);
    console.log(`floor (Node, no page): ${floor.seconds.toFixed(2)} s, ${(mb / floor.seconds).toFixed(1)} MB/s; ${floor.parsed} parsed, ${floor.failed} failed`);
    console.log(`cold scan through the page: ${seconds(cold.total)}, ${(mb / (cold.total / 1000)).toFixed(1)} MB/s; first row after ${cold.listed.toFixed(0)} ms; ${cold.sessions} sessions`);
    console.log(`page / floor: ${ratio.toFixed(2)} (aim <= ${AIMS.ratio}: ${aim(ratio <= AIMS.ratio)})`);
    console.log(
      `longest main-thread task during the scan: ${stalls.longestTask.toFixed(0)} ms (aim < ${AIMS.stallMs} ms: ${aim(stalls.longestTask < AIMS.stallMs)}); ` +
        `longest gap between frames: ${stalls.longestFrameGap.toFixed(0)} ms`,
    );
    console.log(`native peak RSS: ${pageRss.toFixed(0)} MB with the page (aim < ${AIMS.rssMb} MB: ${aim(pageRss < AIMS.rssMb)}), ${floorRss.toFixed(0)} MB for the floor`);
    console.log(
      `second start: archive listed after ${second.listed.toFixed(0)} ms (aim < ${AIMS.secondStartMs} ms: ${aim(second.listed < AIMS.secondStartMs)}), ` +
        `scan done after ${second.total.toFixed(0)} ms; ${second.sessions} sessions`,
    );
    console.log(`page peak JS heap during the cold scan: ${(peakHeap / 1048576).toFixed(1)} MB`);
    console.log(`cold scan's requests: ${fetches.join(", ")}`);
  } finally {
    for (const thing of running.reverse()) await thing.stop().catch(() => {});
    rmSync(root, { recursive: true, force: true });
  }
}

await main();
