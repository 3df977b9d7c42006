// The whole first scan through the real page and the real host: a generated home of many
// sessions is scanned cold, then warm, and the figures are printed. Nothing is asserted.
//   BENCH_SESSIONS (default 2000) and BENCH_MB (default 500) size the generated home.
import { mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { parseAgentLog } from "../parsers/index";
import { launchBrowser, makeWorld, startHost } from "./harness";

const SESSIONS = Number(process.env.BENCH_SESSIONS ?? 2000);
const TOTAL_MB = Number(process.env.BENCH_MB ?? 500);

interface Generated {
  agent: string;
  path: string;
}

const filler = (n: number) => `Line ${n}: refactor the cache loader, keep the snapshot small and the index fresh. `.repeat(8);

function sessionLines(agent: string, index: number, bytes: number): string[] {
  const lines: string[] = [];
  let size = 0;
  for (let n = 0; size < bytes; n++) {
    const time = new Date(Date.UTC(2025, 0, 1) + index * 60_000 + n * 1000).toISOString();
    const text = `${filler(n)} session ${index}`;
    const role = n % 2 === 0 ? "user" : "assistant";
    const record =
      agent === "codex"
        ? { timestamp: time, type: "response_item", payload: { type: "message", role, content: [{ type: "input_text", text }] } }
        : agent === "cursor"
          ? { role, workspacePath: `/work/p${index % 40}`, createdAt: time, content: text }
          : { type: role, cwd: `/work/p${index % 40}`, timestamp: time, message: { role, content: text } };
    const line = JSON.stringify(record);
    lines.push(line);
    size += line.length + 1;
  }
  return lines;
}

function sessionPath(agent: string, index: number): string {
  if (agent === "codex") return `.codex/sessions/2025/01/01/rollout-${index}.jsonl`;
  if (agent === "cursor") return `.cursor/projects/p${index % 40}/agent-transcripts/${index}.jsonl`;
  return `.claude/projects/-work-p${index % 40}/${index}.jsonl`;
}

function generateHome(home: string): Generated[] {
  const agents = ["claude-code", "codex", "cursor"];
  const perSession = Math.floor((TOTAL_MB * 1024 * 1024) / SESSIONS);
  const made: Generated[] = [];
  for (let i = 0; i < SESSIONS; i++) {
    const agent = agents[i % agents.length]!;
    const path = join(home, sessionPath(agent, i));
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, sessionLines(agent, i, perSession).join("\n") + "\n");
    made.push({ agent, path });
  }
  return made;
}

function nodeParseRate(files: Generated[], bytes: number): number {
  const started = performance.now();
  for (const file of files) parseAgentLog(file.agent, readFileSync(file.path, "utf8"), file.path);
  return bytes / 1048576 / ((performance.now() - started) / 1000);
}

async function main() {
  const world = makeWorld();
  try {
    const files = generateHome(world.home);
    const bytes = files.reduce((sum, file) => sum + statSync(file.path).size, 0);
    const expected = new RegExp(`^Found ${files.length + 5} sessions`);
    console.log(`generated ${files.length} sessions, ${(bytes / 1048576).toFixed(1)} MB`);

    const host = await startHost(world.home, world.dataHome);
    const browser = await launchBrowser(world.profile);
    const page = await browser.context.newPage();
    const cdp = await browser.context.newCDPSession(page);
    await cdp.send("Performance.enable");
    let peakHeap = 0;
    const sampler = setInterval(async () => {
      try {
        const { metrics } = await cdp.send("Performance.getMetrics");
        const used = metrics.find((m) => m.name === "JSHeapUsedSize")?.value ?? 0;
        peakHeap = Math.max(peakHeap, used);
      } catch {
        // the page is between loads
      }
    }, 200);

    // Every command and page file the page fetched during one scan, by name: count, total and
    // longest time. The host serves both, so slow page files show up here too.
    await page.addInitScript(() => performance.setResourceTimingBufferSize(1_000_000));
    const fetchFigures = () =>
      page.evaluate(() => {
        const byName = new Map<string, { count: number; total: number; longest: number }>();
        for (const entry of performance.getEntriesByType("resource")) {
          const name = entry.name.includes("/invoke/") ? entry.name.split("/invoke/")[1]! : entry.name.replace(/.*\//, "");
          const figure = byName.get(name) ?? { count: 0, total: 0, longest: 0 };
          figure.count += 1;
          figure.total += entry.duration;
          figure.longest = Math.max(figure.longest, entry.duration);
          byName.set(name, figure);
        }
        return [...byName].map(
          ([name, f]) => `${name} ×${f.count} ${f.total.toFixed(0)} ms (longest ${f.longest.toFixed(0)} ms)`,
        );
      });

    const scan = async () => {
      const started = performance.now();
      await page.goto(`${host.url}/index.html`);
      await page.locator(".session-item").first().waitFor({ timeout: 600_000 });
      const firstVisible = performance.now() - started;
      await page.locator(".notice.real.closable").filter({ hasText: expected }).waitFor({ timeout: 600_000 });
      return { firstVisible, total: performance.now() - started, fetches: await fetchFigures() };
    };

    const cold = await scan();
    const warm = await scan();
    clearInterval(sampler);
    const sessionsTotal = files.length + 5;
    const mbs = bytes / 1048576;
    console.log(`cold scan: ${(cold.total / 1000).toFixed(2)} s, ${(sessionsTotal / (cold.total / 1000)).toFixed(0)} sessions/s, ${(mbs / (cold.total / 1000)).toFixed(1)} MB/s`);
    console.log(`warm scan: ${(warm.total / 1000).toFixed(2)} s; first cached sessions visible after ${warm.firstVisible.toFixed(0)} ms`);
    console.log(`cold scan's fetches: ${cold.fetches.join(", ")}`);
    console.log(`warm scan's fetches: ${warm.fetches.join(", ")}`);
    console.log(`page peak JS heap: ${(peakHeap / 1048576).toFixed(1)} MB`);
    console.log(`parsers alone in Node: ${nodeParseRate(files, bytes).toFixed(1)} MB/s`);
    await browser.close();
    await host.stop();
  } finally {
    world.remove();
  }
}

await main();
