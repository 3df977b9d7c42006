// Parser throughput: builds large synthetic logs in memory and prints, per agent, the
// megabytes per second through parseAgentLog against a plain JSON.parse of the same
// lines (the floor no line-by-line parser can beat), their ratio, and the heap used.
// Run with `npm run bench`; it prints figures and asserts nothing.

import { parseAgentLog } from "../parsers/index";

const JSONL_TARGET_BYTES = 50 * 1024 * 1024;
const EVENT_STREAM_TARGET_BYTES = 10 * 1024 * 1024;
const RUNS = 5;

type RecordMaker = (turn: number) => unknown[];

const prose = (turn: number, words: number) =>
  Array.from({ length: words }, (_, i) => ["scan", "parser", "archive", "tray", "window", "query"][(turn + i) % 6]).join(" ");
const code = (turn: number) => `Here is the change:\n\`\`\`ts\nexport const value${turn} = ${turn};\n\`\`\`\n${prose(turn, 40)}`;
const time = (turn: number) => new Date(Date.UTC(2025, 0, 1) + turn * 1000).toISOString();
const toolOutput = (turn: number) => `${prose(turn, 300)}\n`.repeat(2);

const MAKERS: Record<string, RecordMaker> = {
  "claude-code": (n) => [
    { type: "user", cwd: "/home/dev/project", timestamp: time(n), message: { role: "user", content: prose(n, 30) } },
    {
      type: "assistant",
      timestamp: time(n),
      message: {
        role: "assistant",
        content: [
          { type: "thinking", thinking: prose(n, 80) },
          { type: "text", text: code(n) },
          { type: "tool_use", id: `toolu_${n}`, name: "Read", input: { file_path: `src/file${n}.ts` } },
        ],
      },
    },
    { type: "user", timestamp: time(n), message: { role: "user", content: [{ type: "tool_result", tool_use_id: `toolu_${n}`, content: toolOutput(n) }] } },
  ],
  codex: (n) => [
    { timestamp: time(n), type: "response_item", payload: { type: "message", role: "user", content: [{ type: "input_text", text: prose(n, 30) }] } },
    { timestamp: time(n), type: "response_item", payload: { type: "reasoning", summary: [{ type: "summary_text", text: prose(n, 80) }] } },
    { timestamp: time(n), type: "response_item", payload: { type: "function_call", name: "shell", arguments: JSON.stringify({ command: ["ls", `dir${n}`] }) } },
    { timestamp: time(n), type: "response_item", payload: { type: "function_call_output", output: toolOutput(n) } },
    { timestamp: time(n), type: "response_item", payload: { type: "message", role: "assistant", content: [{ type: "output_text", text: code(n) }] } },
  ],
  cursor: (n) => [
    { role: "user", createdAt: time(n), workspacePath: "/home/dev/project", content: prose(n, 30) },
    { role: "assistant", createdAt: time(n), message: { role: "assistant", content: [{ type: "text", text: code(n) }] } },
    { role: "tool", createdAt: time(n), toolName: "read_file", toolInput: { path: `src/${n}.ts` }, content: toolOutput(n) },
  ],
  antigravity: (n) => [
    { role: "user", timestamp: time(n), cwd: "/home/dev/project", parts: [{ text: prose(n, 30) }] },
    { role: "model", timestamp: time(n), parts: [{ functionCall: { name: "read_file", args: { path: `src/${n}.ts` } } }] },
    { role: "model", timestamp: time(n), parts: [{ text: code(n) }, { text: toolOutput(n) }] },
  ],
  workbuddy: (n) => [
    { type: "message", role: "user", timestamp: time(n), cwd: "/home/dev/project", content: [{ type: "text", text: prose(n, 30) }] },
    { type: "reasoning", timestamp: time(n), rawContent: [{ type: "text", text: prose(n, 80) }] },
    { type: "function_call", timestamp: time(n), name: "read_file", arguments: JSON.stringify({ path: `src/${n}.ts` }) },
    { type: "function_call_result", timestamp: time(n), name: "read_file", output: [{ type: "text", text: toolOutput(n) }] },
    { type: "message", role: "assistant", timestamp: time(n), content: code(n) },
  ],
  openclaw: (n) => [
    { type: "message", timestamp: time(n), cwd: "/home/dev/project", message: { role: "user", content: [{ type: "text", text: prose(n, 30) }] } },
    { type: "message", timestamp: time(n), message: { role: "toolResult", content: [{ type: "text", text: toolOutput(n) }] } },
    { type: "message", timestamp: time(n), message: { role: "assistant", content: [{ type: "text", text: code(n) }] } },
  ],
  dsh: (n) => [
    ...(n === 0 ? [{ type: "session", data: { cwd: "/home/dev/project" }, timestamp: time(n) }] : []),
    { type: "user/message", timestamp: time(n), data: { content: prose(n, 30) } },
    {
      type: "assistant/message",
      timestamp: time(n),
      data: {
        message: {
          content: [
            { type: "reasoning", text: prose(n, 80) },
            { type: "tool-call", toolName: "read_file", input: { path: `src/${n}.ts` } },
            { type: "text", text: code(n) },
          ],
        },
      },
    },
    { type: "tool/result", timestamp: time(n), data: { toolName: "read_file", content: toolOutput(n) } },
  ],
  kimi: (n) => [
    ...(n === 0 ? [{ type: "config.update", cwd: "/home/dev/project" }] : []),
    { type: "turn.prompt", time: time(n), input: prose(n, 30) },
    ...code(n).split(" ").map((piece) => ({ type: "context.append_loop_event", time: time(n), event: { type: "content.part", part: { type: "text", text: `${piece} ` } } })),
    { type: "context.append_loop_event", time: time(n), event: { type: "tool.call", name: "read_file", args: { path: `src/${n}.ts` } } },
    { type: "context.append_loop_event", time: time(n), event: { type: "tool.result", name: "read_file", result: { output: toolOutput(n) } } },
  ],
  gemini: (n) => [
    { type: "user", timestamp: time(n), content: prose(n, 30) },
    { type: "gemini", timestamp: time(n), content: code(n), toolCalls: [{ name: "read_file", args: { path: `src/${n}.ts` } }] },
  ],
};

const EVENT_STREAM_AGENTS = new Set(["dsh", "kimi", "gemini"]);

function buildLog(make: RecordMaker, targetBytes: number): string {
  const lines: string[] = [];
  let size = 0;
  for (let turn = 0; size < targetBytes; turn += 1) {
    for (const record of make(turn)) {
      const line = JSON.stringify(record);
      lines.push(line);
      size += line.length + 1;
    }
  }
  return lines.join("\n");
}

/** The floor: split into lines and JSON.parse each one, doing nothing with the values. */
function plainJsonParse(text: string): number {
  let count = 0;
  for (const line of text.split("\n")) {
    if (line.trim().length === 0) continue;
    JSON.parse(line);
    count += 1;
  }
  return count;
}

const collectGarbage = (globalThis as { gc?: () => void }).gc ?? (() => {});

interface Timing {
  bestMs: number;
  heapHighMb: number;
}

/**
 * Best-of-RUNS timings of the two passes, run alternately so that a burst of load on the
 * machine slows both rather than skewing their ratio.
 */
function timePair(parser: () => unknown, floor: () => unknown): [Timing, Timing] {
  const timings: [Timing, Timing] = [
    { bestMs: Number.POSITIVE_INFINITY, heapHighMb: 0 },
    { bestMs: Number.POSITIVE_INFINITY, heapHighMb: 0 },
  ];
  for (let i = 0; i < RUNS; i += 1) {
    [parser, floor].forEach((run, index) => {
      const timing = timings[index]!;
      collectGarbage();
      const start = performance.now();
      run();
      timing.bestMs = Math.min(timing.bestMs, performance.now() - start);
      // The run's garbage is still on the heap here, so this approximates its high water.
      timing.heapHighMb = Math.max(timing.heapHighMb, process.memoryUsage().heapUsed / 1048576);
    });
  }
  return timings;
}

function main(): void {
  console.log("agent         size MB  parser MB/s  JSON.parse MB/s  ratio  heap MB  messages");
  // Agent ids given on the command line narrow the run to those agents.
  const only = process.argv.slice(2);
  for (const [agent, make] of Object.entries(MAKERS)) {
    if (only.length > 0 && !only.includes(agent)) continue;
    const target = EVENT_STREAM_AGENTS.has(agent) ? EVENT_STREAM_TARGET_BYTES : JSONL_TARGET_BYTES;
    const text = buildLog(make, target);
    const megabytes = Buffer.byteLength(text, "utf8") / 1048576;
    const path = `/bench/${agent}.jsonl`;
    let messages = 0;
    const [parser, floor] = timePair(
      () => {
        messages = parseAgentLog(agent, text, path).session?.messageCount ?? 0;
      },
      () => plainJsonParse(text),
    );
    const parserRate = megabytes / (parser.bestMs / 1000);
    const floorRate = megabytes / (floor.bestMs / 1000);
    console.log(
      [
        agent.padEnd(12),
        megabytes.toFixed(1).padStart(8),
        parserRate.toFixed(1).padStart(12),
        floorRate.toFixed(1).padStart(16),
        (parserRate / floorRate).toFixed(2).padStart(6),
        parser.heapHighMb.toFixed(0).padStart(8),
        String(messages).padStart(9),
      ].join(" "),
    );
  }
  console.log(`peak RSS of the run: ${(process.resourceUsage().maxRSS / 1024).toFixed(0)} MB`);
}

main();
