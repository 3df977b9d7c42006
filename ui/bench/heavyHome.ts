// A heavy user's home, generated: Claude Code and Codex session logs in the records those
// agents write (prompts, long Markdown replies with code, thinking, tool calls and their
// output), with session sizes spread the way real homes are (many small, a few very large).
// The same options always give the same bytes, so two runs of a benchmark read the same
// home. All text is made up here from a small word list and code templates.
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";

export interface HeavyHomeOptions {
  sessions: number;
  /** The sum of the log files' sizes aimed at; the result lands within a few per cent. */
  totalBytes: number;
  seed?: number;
}

export interface GeneratedSource {
  agent: "claude-code" | "codex";
  /** Absolute path of the log file. */
  path: string;
  bytes: number;
}

// The source reader refuses plain files over 50 MiB; the largest session stays well below.
const MAX_SESSION_BYTES = 40 * 1024 * 1024;
const MIN_SESSION_BYTES = 6 * 1024;
// Share of Claude Code sessions; the rest are Codex.
const CLAUDE_SHARE = 0.6;
const PROJECTS = 36;
const YEAR_START = Date.UTC(2025, 0, 1);

type Random = () => number;

// mulberry32: small, fast and the same on every machine.
function seeded(seed: number): Random {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const pick = <T>(random: Random, items: readonly T[]): T => items[Math.floor(random() * items.length)]!;
const between = (random: Random, low: number, high: number) => low + Math.floor(random() * (high - low + 1));

function normal(random: Random): number {
  const u = Math.max(random(), 1e-12);
  return Math.sqrt(-2 * Math.log(u)) * Math.cos(2 * Math.PI * random());
}

const WORDS = (
  "the a of to and in that is for it with as on be this by from at are an or not can we if " +
  "cache loader snapshot index parser worker queue batch session archive source stamp record " +
  "message reply prompt thread pool arena memory buffer stream frame window tray menu layout " +
  "render list row chip filter search query token rank snippet highlight export folder file " +
  "path home config option flag default limit timeout retry error failure warning notice count " +
  "version schema table column trigger transaction commit rollback lock busy journal page " +
  "module script style theme locale label button dialog focus scroll viewport height width " +
  "test fixture case expect assert mock stub spy suite runner report figure bench measure " +
  "refactor rename extract inline split merge move delete add keep drop change update fix " +
  "bug crash leak stall slow fast small large empty full first last next previous old new " +
  "because before after while when until unless since then so but also still only just " +
  "function method class struct field value type interface return argument parameter result " +
  "promise async await callback event listener handler signal channel socket request answer " +
  "read write open close parse format encode decode compress trim split join sort filter map " +
  "user agent tool call output input line column offset length size byte character unit"
).split(" ");

const PROJECT_NAMES = [
  "atlas", "harbor", "lumen", "quarry", "meadow", "cinder", "orbit", "tundra", "falcon",
  "willow", "ember", "granite", "nimbus", "pylon", "ridge", "sable", "thistle", "vertex",
];

const LANGUAGES = ["ts", "python", "rust", "bash", "cpp", "go", "sql", "json"] as const;

function identifier(random: Random): string {
  const a = pick(random, WORDS.slice(24));
  const b = pick(random, WORDS.slice(24));
  return a + b.charAt(0).toUpperCase() + b.slice(1) + (random() < 0.3 ? String(between(random, 1, 99)) : "");
}

function sentence(random: Random): string {
  const count = between(random, 6, 22);
  const words: string[] = [];
  for (let i = 0; i < count; i++) words.push(random() < 0.06 ? "`" + identifier(random) + "`" : pick(random, WORDS));
  const text = words.join(" ");
  return text.charAt(0).toUpperCase() + text.slice(1) + (random() < 0.1 ? "?" : ".");
}

function paragraph(random: Random): string {
  const count = between(random, 2, 7);
  const sentences: string[] = [];
  for (let i = 0; i < count; i++) sentences.push(sentence(random));
  return sentences.join(" ");
}

function codeLines(random: Random, language: (typeof LANGUAGES)[number], lines: number): string {
  const out: string[] = [];
  for (let i = 0; i < lines; i++) {
    const name = identifier(random);
    const other = identifier(random);
    switch (language) {
      case "ts":
        out.push(random() < 0.3 ? `export function ${name}(${other}: number): string {` : `  const ${name} = await ${other}(${between(random, 0, 500)});`);
        break;
      case "python":
        out.push(random() < 0.3 ? `def ${name}(${other}):` : `    ${name} = ${other}.get("${pick(random, WORDS)}", ${between(random, 0, 99)})`);
        break;
      case "rust":
        out.push(random() < 0.3 ? `fn ${name}(${other}: &str) -> Result<usize, Error> {` : `    let ${name} = ${other}.iter().map(|x| x * ${between(random, 2, 9)}).sum::<u64>();`);
        break;
      case "bash":
        out.push(`${pick(random, ["rg", "ls -la", "make", "cargo test", "npm run", "git diff"])} ${name} ${random() < 0.5 ? "| head -n " + between(random, 5, 80) : ""}`.trimEnd());
        break;
      case "cpp":
        out.push(random() < 0.3 ? `std::vector<int> ${name}(const std::string& ${other}) {` : `  auto ${name} = ${other}.find("${pick(random, WORDS)}");`);
        break;
      case "go":
        out.push(random() < 0.3 ? `func ${name}(${other} int) error {` : `\t${name} := ${other} + ${between(random, 1, 64)}`);
        break;
      case "sql":
        out.push(`SELECT ${name}, ${other} FROM ${pick(random, WORDS.slice(24))} WHERE id = ${between(random, 1, 9999)};`);
        break;
      case "json":
        out.push(`  "${name}": ${random() < 0.5 ? between(random, 0, 1000) : `"${pick(random, WORDS)}"`},`);
        break;
    }
  }
  return out.join("\n");
}

function codeBlock(random: Random): string {
  const language = pick(random, LANGUAGES);
  return "```" + language + "\n" + codeLines(random, language, between(random, 4, 40)) + "\n```";
}

/** A long Markdown reply: paragraphs, lists, code blocks. */
function reply(random: Random): string {
  const parts: string[] = [];
  const pieces = between(random, 3, 14);
  for (let i = 0; i < pieces; i++) {
    const roll = random();
    if (roll < 0.3) parts.push(codeBlock(random));
    else if (roll < 0.42) parts.push(Array.from({ length: between(random, 2, 6) }, () => "- " + sentence(random)).join("\n"));
    else if (roll < 0.48) parts.push("## " + sentence(random).slice(0, 60));
    else parts.push(paragraph(random));
  }
  return parts.join("\n\n");
}

function prompt(random: Random): string {
  return random() < 0.75 ? sentence(random) + (random() < 0.5 ? " " + sentence(random) : "") : paragraph(random) + "\n\n" + codeBlock(random);
}

/** What a tool printed or a file held: usually a few lines, now and then a whole large file. */
function toolOutput(random: Random): string {
  const roll = random();
  const lines = roll < 0.7 ? between(random, 3, 60) : roll < 0.97 ? between(random, 60, 600) : between(random, 600, 4000);
  return codeLines(random, pick(random, LANGUAGES), lines);
}

function hex(random: Random, length: number): string {
  let out = "";
  while (out.length < length) out += Math.floor(random() * 0x100000000).toString(16).padStart(8, "0");
  return out.slice(0, length);
}

function uuid(random: Random): string {
  const h = hex(random, 32);
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-4${h.slice(13, 16)}-a${h.slice(17, 20)}-${h.slice(20)}`;
}

function base64Blob(random: Random, length: number): string {
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  let out = "";
  for (let i = 0; i < length; i++) out += alphabet[Math.floor(random() * 64)];
  return out;
}

interface SessionFrame {
  random: Random;
  id: string;
  cwd: string;
  /** Epoch milliseconds of the next record. */
  clock: number;
}

function tick(frame: SessionFrame, low: number, high: number): string {
  frame.clock += between(frame.random, low, high);
  return new Date(frame.clock).toISOString();
}

const TOOLS = ["Read", "Bash", "Edit", "Grep", "Write", "Glob"] as const;

function claudeToolInput(random: Random, tool: (typeof TOOLS)[number], cwd: string): Record<string, unknown> {
  const file = `${cwd}/src/${identifier(random)}.${pick(random, ["ts", "cpp", "py", "rs"])}`;
  switch (tool) {
    case "Read":
      return { file_path: file };
    case "Bash":
      return { command: codeLines(random, "bash", 1), description: sentence(random).slice(0, 60) };
    case "Edit":
      return { file_path: file, old_string: codeLines(random, "ts", between(random, 1, 8)), new_string: codeLines(random, "ts", between(random, 1, 12)) };
    case "Grep":
      return { pattern: identifier(random), path: cwd, output_mode: "content" };
    case "Write":
      return { file_path: file, content: codeLines(random, "ts", between(random, 10, 120)) };
    case "Glob":
      return { pattern: `**/*${identifier(random)}*` };
  }
}

/** One Claude Code turn: the prompt, thinking, a reply, tool calls with their results, a last word. */
function claudeTurn(frame: SessionFrame, lines: string[], parent: { uuid: string | null }): void {
  const { random, cwd, id } = frame;
  const base = { isSidechain: false, userType: "external", cwd, sessionId: id, version: "2.0.14", gitBranch: "main" };
  const push = (record: Record<string, unknown>) => {
    const own = uuid(random);
    lines.push(JSON.stringify({ parentUuid: parent.uuid, ...base, ...record, uuid: own }));
    parent.uuid = own;
  };
  const assistant = (content: unknown[], low: number, high: number) => {
    push({
      type: "assistant",
      message: {
        id: "msg_" + hex(random, 24),
        type: "message",
        role: "assistant",
        model: "claude-model",
        content,
        stop_reason: null,
        usage: { input_tokens: between(random, 4, 900), cache_read_input_tokens: between(random, 0, 90000), output_tokens: between(random, 10, 4000) },
      },
      requestId: "req_" + hex(random, 24),
      timestamp: tick(frame, low, high),
    });
  };
  push({ type: "user", message: { role: "user", content: prompt(random) }, timestamp: tick(frame, 20_000, 900_000) });
  if (random() < 0.6) assistant([{ type: "thinking", thinking: paragraph(random) + "\n\n" + paragraph(random), signature: base64Blob(random, 180) }], 2_000, 20_000);
  const calls = random() < 0.8 ? between(random, 1, 6) : 0;
  if (random() < 0.7) assistant([{ type: "text", text: reply(random) }], 1_000, 40_000);
  for (let i = 0; i < calls; i++) {
    const tool = pick(random, TOOLS);
    const useId = "toolu_" + hex(random, 24);
    assistant([{ type: "tool_use", id: useId, name: tool, input: claudeToolInput(random, tool, cwd) }], 500, 8_000);
    const output = toolOutput(random);
    push({
      type: "user",
      message: { role: "user", content: [{ tool_use_id: useId, type: "tool_result", content: output, is_error: random() < 0.05 }] },
      toolUseResult: tool === "Bash" ? { stdout: output, stderr: "", interrupted: false, isImage: false } : { type: "text", file: { filePath: cwd, content: output } },
      timestamp: tick(frame, 100, 30_000),
    });
  }
  assistant([{ type: "text", text: reply(random) }], 1_000, 60_000);
}

function codexTurn(frame: SessionFrame, lines: string[]): void {
  const { random, cwd } = frame;
  const push = (type: string, payload: Record<string, unknown>, low: number, high: number) =>
    lines.push(JSON.stringify({ timestamp: tick(frame, low, high), type, payload }));
  const text = prompt(random);
  push("event_msg", { type: "user_message", message: text, kind: "plain" }, 20_000, 900_000);
  push("response_item", { type: "message", role: "user", content: [{ type: "input_text", text }] }, 1, 5);
  const calls = random() < 0.85 ? between(random, 1, 8) : 0;
  for (let i = 0; i < calls; i++) {
    if (random() < 0.6) {
      const summary = "**" + sentence(random).slice(0, 50) + "**\n\n" + paragraph(random);
      push("event_msg", { type: "agent_reasoning", text: summary }, 1_000, 9_000);
      push("response_item", { type: "reasoning", summary: [{ type: "summary_text", text: summary }], content: null, encrypted_content: base64Blob(random, between(random, 600, 3000)) }, 1, 5);
    }
    const callId = "call_" + hex(random, 24);
    const command = ["bash", "-lc", codeLines(random, "bash", 1)];
    push("response_item", { type: "function_call", name: "shell", arguments: JSON.stringify({ command, workdir: cwd, timeout_ms: 120000 }), call_id: callId }, 500, 6_000);
    const output = JSON.stringify({ output: toolOutput(random), metadata: { exit_code: random() < 0.9 ? 0 : 1, duration_seconds: Math.round(random() * 400) / 100 } });
    push("response_item", { type: "function_call_output", call_id: callId, output }, 100, 20_000);
    push("event_msg", { type: "token_count", info: { total_token_usage: { input_tokens: between(random, 1000, 900000), output_tokens: between(random, 100, 90000) } } }, 1, 5);
  }
  const answer = reply(random);
  push("response_item", { type: "message", role: "assistant", content: [{ type: "output_text", text: answer }] }, 1_000, 60_000);
  push("event_msg", { type: "agent_message", message: answer }, 1, 5);
}

/**
 * Adds turns until the session holds about `bytes`: a turn that would overshoot by more than
 * it fills is left out, so small sessions stay small and the home's total stays near its aim.
 */
function fillTurns(lines: string[], bytes: number, addTurn: (turn: string[]) => void): string[] {
  let size = lines.reduce((sum, line) => sum + line.length + 1, 0);
  for (let turns = 0; size < bytes; turns++) {
    const turn: string[] = [];
    addTurn(turn);
    const added = turn.reduce((sum, line) => sum + line.length + 1, 0);
    if (turns > 0 && size + added - bytes > bytes - size) break;
    lines.push(...turn);
    size += added;
  }
  return lines;
}

function claudeSession(frame: SessionFrame, bytes: number): string[] {
  const lines: string[] = [];
  if (frame.random() < 0.3) lines.push(JSON.stringify({ type: "summary", summary: sentence(frame.random).slice(0, 70), leafUuid: uuid(frame.random) }));
  const parent = { uuid: null as string | null };
  return fillTurns(lines, bytes, (turn) => claudeTurn(frame, turn, parent));
}

function codexSession(frame: SessionFrame, bytes: number): string[] {
  const { random, cwd, id } = frame;
  const meta = {
    id,
    timestamp: new Date(frame.clock).toISOString(),
    cwd,
    originator: "codex_cli_rs",
    cli_version: "0.46.0",
    instructions: null,
    git: { commit_hash: hex(random, 40), branch: "main", repository_url: `git@example.invalid:dev/${cwd.split("/").pop()}.git` },
  };
  const lines = [JSON.stringify({ timestamp: meta.timestamp, type: "session_meta", payload: meta })];
  const environment = `<environment_context>\n  <cwd>${cwd}</cwd>\n  <approval_policy>on-request</approval_policy>\n  <sandbox_mode>workspace-write</sandbox_mode>\n  <network_access>restricted</network_access>\n  <shell>bash</shell>\n</environment_context>`;
  lines.push(JSON.stringify({ timestamp: tick(frame, 5, 50), type: "response_item", payload: { type: "message", role: "user", content: [{ type: "input_text", text: environment }] } }));
  lines.push(JSON.stringify({ timestamp: tick(frame, 5, 50), type: "turn_context", payload: { cwd, approval_policy: "on-request", sandbox_policy: { mode: "workspace-write" }, model: "codex-model", effort: "medium", summary: "auto" } }));
  return fillTurns(lines, bytes, (turn) => codexTurn(frame, turn));
}

/** Session sizes: log-normal, scaled to the total, within the reader's limit. */
function sessionSizes(random: Random, sessions: number, totalBytes: number): number[] {
  const weights = Array.from({ length: sessions }, () => Math.exp(1.3 * normal(random)));
  const sum = weights.reduce((a, b) => a + b, 0);
  return weights.map((weight) => Math.min(MAX_SESSION_BYTES, Math.max(MIN_SESSION_BYTES, Math.round((weight / sum) * totalBytes))));
}

/** Writes the home's logs below `home` and returns them in the order written. */
export function writeHeavyHome(home: string, options: HeavyHomeOptions): GeneratedSource[] {
  const random = seeded(options.seed ?? 12);
  const sizes = sessionSizes(random, options.sessions, options.totalBytes);
  const made: GeneratedSource[] = [];
  for (let index = 0; index < options.sessions; index++) {
    // Each session draws from its own stream, so its bytes do not depend on the ones before.
    const own = seeded(Math.floor(random() * 0x100000000));
    const project = `${PROJECT_NAMES[index % PROJECT_NAMES.length]}${index % PROJECTS >= PROJECT_NAMES.length ? "-" + (index % PROJECTS) : ""}`;
    const frame: SessionFrame = { random: own, id: uuid(own), cwd: `/home/dev/${project}`, clock: YEAR_START + Math.floor(own() * 330 * 86_400_000) };
    const agent = own() < CLAUDE_SHARE ? "claude-code" : "codex";
    const started = new Date(frame.clock).toISOString();
    const relative =
      agent === "claude-code"
        ? join(".claude", "projects", frame.cwd.replace(/\//g, "-"), `${frame.id}.jsonl`)
        : join(".codex", "sessions", started.slice(0, 4), started.slice(5, 7), started.slice(8, 10), `rollout-${started.slice(0, 19).replace(/:/g, "-")}-${frame.id}.jsonl`);
    const lines = agent === "claude-code" ? claudeSession(frame, sizes[index]!) : codexSession(frame, sizes[index]!);
    const text = lines.join("\n") + "\n";
    const path = join(home, relative);
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, text);
    made.push({ agent, path, bytes: Buffer.byteLength(text) });
  }
  return made;
}
