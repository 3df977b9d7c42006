// Runs the built page in Debian's chromium against the real command host: the host serves
// ui/dist and answers /invoke/<command>; an init script gives the page the same bridge
// object the desktop shell injects, forwarding each command to the host.
import { spawn } from "node:child_process";
import type { ChildProcess } from "node:child_process";
import { accessSync, constants, existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { delimiter, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";
import type { BrowserContext, Page } from "playwright-core";
import { BRIDGE_NAME } from "../app/bridge";
import { writeFixtureHome } from "./fixtureHome";

export const UI_DIR = resolve(import.meta.dirname, "..");
export const REPO_DIR = resolve(UI_DIR, "..");
export const OUTPUT_DIR = join(REPO_DIR, "build", "test-output");

/** The built page the host serves: TALVORA_PAGE_DIR when set, else ui/dist. */
export function pageDir(): string {
  return process.env.TALVORA_PAGE_DIR ? resolve(process.env.TALVORA_PAGE_DIR) : join(UI_DIR, "dist");
}

export function hostBinary(): string {
  if (process.env.TALVORA_IPC_HOST) return process.env.TALVORA_IPC_HOST;
  const built = [join(REPO_DIR, "build", "talvora-ipc-host"), join(REPO_DIR, "build", "tools", "talvora-ipc-host")];
  return built.find((path) => existsSync(path)) ?? built[0]!;
}

function onPath(name: string): string | null {
  for (const dir of (process.env.PATH ?? "").split(delimiter)) {
    const candidate = join(dir, name);
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not in this folder
    }
  }
  return null;
}

export interface Host {
  url: string;
  /** The host's process id, for benchmarks that read its memory figures. */
  pid: number;
  stop(): Promise<void>;
}

/** Starts the host on a free port with the given home and data folders. */
export async function startHost(home: string, dataHome: string): Promise<Host> {
  const env: NodeJS.ProcessEnv = { ...process.env, HOME: home, XDG_DATA_HOME: dataHome };
  delete env.USERPROFILE;
  const child: ChildProcess = spawn(hostBinary(), ["--port", "0", "--page", pageDir()], {
    env,
    stdio: ["ignore", "pipe", "inherit"],
  });
  const url = await new Promise<string>((resolveUrl, reject) => {
    const lines = createInterface({ input: child.stdout! });
    const timer = setTimeout(() => reject(new Error("the host did not report its port")), 10_000);
    child.once("error", (error) => reject(new Error(`cannot start ${hostBinary()}: ${error.message}`)));
    child.once("exit", (code) => reject(new Error(`the host exited early with ${code}`)));
    lines.on("line", (line) => {
      const match = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(line);
      if (match) {
        clearTimeout(timer);
        resolveUrl(match[1]!);
      }
    });
  });
  return {
    url,
    pid: child.pid!,
    stop: () =>
      new Promise<void>((done) => {
        if (child.exitCode !== null) return done();
        child.once("exit", () => done());
        child.kill("SIGTERM");
      }),
  };
}

// Runs in the page before any of its scripts. Like the shell's bridge it is a frozen
// object whose invoke() fulfils with the answer's JSON value or rejects with the error
// text itself; it forwards every command to the host and records it, so a test can tell
// what the page asked for. Kept as plain script text: the test runner's transpiler would
// decorate a function with helpers that do not exist inside the page.
//
// The page's thread does what the shell's bridge does there: it turns the arguments into
// one JSON text, hands that text on, and parses the answer's text. The HTTP exchange itself
// runs in a worker, as the shell's happens outside the page's thread: done in the page,
// fetch's encoding of a large request body would stall the page for the host's sake and
// show up in the page's figures as the page's own cost.
function bridgeScript(name: string): string {
  return `(() => {
  const calls = [];
  window.__bridgeCalls = calls;
  // The worker's requests are not in the page's resource timings: each exchange's start and
  // length on the page's clock, for benchmarks.
  const timings = [];
  window.__bridgeTimings = timings;
  const transportSource = "onmessage = async ({ data }) => {" +
    "  try {" +
    "    const response = await fetch(data.url, { method: 'POST', body: data.body });" +
    "    postMessage({ id: data.id, ok: response.ok, status: response.status, text: await response.text() });" +
    "  } catch (failure) { postMessage({ id: data.id, failed: String(failure && failure.message || failure) }); }" +
    "};";
  let transport = null;
  const waiting = new Map();
  let nextId = 1;
  function exchange(command, body) {
    if (!transport) {
      transport = new Worker(URL.createObjectURL(new Blob([transportSource], { type: "text/javascript" })));
      transport.onmessage = ({ data }) => {
        const settle = waiting.get(data.id);
        waiting.delete(data.id);
        if (settle) settle(data);
      };
    }
    const id = nextId++;
    const startTime = performance.now();
    return new Promise((settle) => {
      waiting.set(id, (answer) => {
        timings.push({ command, startTime, duration: performance.now() - startTime });
        settle(answer);
      });
      transport.postMessage({ id, url: location.origin + "/invoke/" + command, body });
    });
  }
  async function invoke(command, args = {}) {
    // Only the source path is kept: holding every argument would keep whole batches alive.
    calls.push({ command, path: typeof args.path === "string" ? args.path : undefined });
    const answer = await exchange(command, JSON.stringify(args));
    if (answer.failed !== undefined) throw new TypeError(answer.failed);
    const text = answer.text;
    if (answer.ok) return JSON.parse(text);
    let message = text;
    try {
      const body = JSON.parse(text);
      if (typeof body === "string") message = body;
    } catch (notJson) {}
    return Promise.reject(message || command + " failed with status " + answer.status);
  }
  // The host has no window events to report; listening succeeds and never calls back.
  const listen = () => Promise.resolve(() => {});
  Object.defineProperty(window, ${JSON.stringify(name)}, {
    value: Object.freeze({ invoke, listen }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();`;
}

export interface Browser {
  context: BrowserContext;
  close(): Promise<void>;
}

/** A chromium with its own profile folder; the same folder gives a second start its storage. */
export async function launchBrowser(profile: string): Promise<Browser> {
  const executablePath = onPath("chromium");
  if (!executablePath) throw new Error("chromium is not installed (scripts/install-deps.sh installs it)");
  const context = await chromium.launchPersistentContext(profile, {
    executablePath,
    headless: true,
    chromiumSandbox: process.getuid?.() !== 0,
    args: ["--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"],
    viewport: { width: 1280, height: 820 },
    locale: "en-US",
    colorScheme: "light",
  });
  await context.addInitScript({ content: bridgeScript(BRIDGE_NAME) });
  return { context, close: () => context.close() };
}

export interface BridgeCall {
  command: string;
  path?: string;
}

export async function bridgeCalls(page: Page): Promise<BridgeCall[]> {
  return page.evaluate(() => (window as unknown as { __bridgeCalls: BridgeCall[] }).__bridgeCalls);
}

/** Temporary home, data and profile folders with the fixture sessions in the home. */
export function makeWorld() {
  const root = mkdtempSync(join(tmpdir(), "talvora-e2e-"));
  const world = { root, home: join(root, "home"), dataHome: join(root, "data"), profile: join(root, "profile") };
  for (const dir of [world.home, world.dataHome, world.profile]) mkdirSync(dir, { recursive: true });
  writeFixtureHome(world.home);
  return { ...world, remove: () => rmSync(root, { recursive: true, force: true }) };
}
