// A home folder holding a few sessions of several agents, written where each agent keeps
// its logs, so the real host lists and reads them like any user's machine.
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";

export const TOOL_PHRASE = "frobnicate_widget_cache";
export const CJK_WORD = "数据库";

export interface FixtureSession {
  /** Path below the home folder. */
  path: string;
  agent: string;
  title: string;
  project: string;
  lines: unknown[];
}

const at = (minute: number) => `2025-06-01T09:${String(minute).padStart(2, "0")}:00.000Z`;

function claude(cwd: string, prompt: string, minute: number, extra: unknown[] = []): unknown[] {
  return [
    { type: "user", cwd, timestamp: at(minute), message: { role: "user", content: prompt } },
    {
      type: "assistant",
      cwd,
      timestamp: at(minute + 1),
      message: { role: "assistant", content: [{ type: "text", text: "Looking into it now." }] },
    },
    ...extra,
  ];
}

export const FIXTURE_SESSIONS: FixtureSession[] = [
  {
    path: ".claude/projects/-work-atlas/1111-aaaa.jsonl",
    agent: "claude-code",
    title: "Speed up the tile renderer",
    project: "atlas",
    lines: claude("/work/atlas", "Speed up the tile renderer", 10, [
      {
        type: "assistant",
        cwd: "/work/atlas",
        timestamp: at(12),
        message: {
          role: "assistant",
          content: [{ type: "tool_use", id: "t1", name: "Bash", input: { command: `${TOOL_PHRASE} --rebuild` } }],
        },
      },
    ]),
  },
  {
    path: ".claude/projects/-work-atlas/2222-bbbb.jsonl",
    agent: "claude-code",
    title: `修复${CJK_WORD}迁移脚本的错误`,
    project: "atlas",
    lines: claude("/work/atlas", `修复${CJK_WORD}迁移脚本的错误`, 20),
  },
  {
    path: ".codex/sessions/2025/06/01/rollout-2025-06-01-cccc.jsonl",
    agent: "codex",
    title: "Add a verbose flag to the importer",
    project: "harbor",
    lines: [
      { timestamp: at(30), type: "session_meta", payload: { id: "c1", cwd: "/srv/harbor" } },
      {
        timestamp: at(31),
        type: "response_item",
        payload: { type: "message", role: "user", content: [{ type: "input_text", text: "Add a verbose flag to the importer" }] },
      },
      { timestamp: at(32), type: "event_msg", payload: { type: "agent_message", message: "Added the flag." } },
    ],
  },
  {
    path: ".cursor/projects/harbor/agent-transcripts/dddd.jsonl",
    agent: "cursor",
    title: "Rename the parser helper module",
    project: "harbor",
    lines: [
      { role: "user", workspacePath: "/srv/harbor", createdAt: at(40), content: "Rename the parser helper module" },
      { role: "assistant", createdAt: at(41), content: "Renamed it." },
    ],
  },
  {
    path: ".workbuddy/projects/notes/eeee.jsonl",
    agent: "workbuddy",
    title: "Write a README for the notes app",
    project: "notes",
    lines: [
      {
        type: "message",
        role: "user",
        cwd: "/home/dev/notes",
        timestamp: at(50),
        content: [{ type: "text", text: "Write a README for the notes app" }],
      },
      { type: "message", role: "assistant", content: "Here is the README.", timestamp: at(51) },
    ],
  },
];

export function writeSession(home: string, session: FixtureSession, lines: unknown[] = session.lines): string {
  const file = join(home, session.path);
  mkdirSync(dirname(file), { recursive: true });
  writeFileSync(file, lines.map((line) => JSON.stringify(line)).join("\n") + "\n");
  return file;
}

export function writeFixtureHome(home: string): void {
  for (const session of FIXTURE_SESSIONS) writeSession(home, session);
}
