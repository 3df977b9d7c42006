import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { ParsedSession, SessionSummary } from "../../parsers/index";
import { BRIDGE_NAME } from "../bridge";
import { createTranslator } from "../i18n";
import type { Locale } from "../i18n";
import { parsedSession, summary } from "../testSupport";
import { EXPORT_PROGRESS_INTERVAL_MS, exportAllSessions, exportSelectedSession, exportSession } from "./flow";
import type { ExportHost } from "./flow";
import { createExportProgressStore } from "./progress";
import type { ExportCount } from "./progress";

interface Written {
  dir: string;
  filename: string;
  content: string;
}

/** Stands in for the shell: a folder dialog and a writer that checks names as the native one does. */
class FakeShell {
  folder: string | null = "/out";
  dialogs: Record<string, unknown>[] = [];
  written: Written[] = [];
  refuse = new Map<string, string>();
  inFlight = 0;
  maxInFlight = 0;
  private pendingDialog: ((value: string | null) => void) | null = null;
  holdDialog = false;

  invoke = async (command: string, args: Record<string, unknown>): Promise<unknown> => {
    if (command === "plugin:dialog|open") {
      this.dialogs.push(args);
      if (this.holdDialog) return new Promise((resolve) => (this.pendingDialog = resolve));
      return this.folder;
    }
    if (command === "write_export") {
      await new Promise((resolve) => setTimeout(resolve, 1));
      const { dir, filename, content } = args as unknown as Written;
      if (filename !== "index.md") this.inFlight -= 1;
      const refusal = this.refuse.get(filename) ?? (/[/\\:\u0000]|\.\./.test(filename) ? "invalid filename" : undefined);
      if (refusal !== undefined) throw refusal; // the bridge rejects with the bare text
      this.written.push({ dir, filename, content });
      return `${dir}/${filename}`;
    }
    throw `command ${command} not found`;
  };

  releaseDialog(value: string | null) {
    this.pendingDialog?.(value);
  }
}

interface HostState {
  host: ExportHost;
  toast(): string | null;
  error(): string | null;
  running(): boolean;
  shown: (ExportCount | null)[];
  clock: { now: number };
  checkbox: { on: boolean };
}

function makeHost(
  shell: FakeShell,
  sessions: Map<string, ParsedSession | null | Error>,
  locale: Locale = "en",
): HostState {
  let toast: string | null = "an earlier toast";
  let error: string | null = "an earlier error";
  let running = false;
  const clock = { now: 1000 };
  const checkbox = { on: false };
  const progress = createExportProgressStore();
  const shown: (ExportCount | null)[] = [];
  progress.subscribe(() => shown.push(progress.get()));
  const t = createTranslator(locale);
  const host: ExportHost = {
    load: async (wanted: SessionSummary) => {
      shell.inFlight += 1;
      shell.maxInFlight = Math.max(shell.maxInFlight, shell.inFlight);
      await new Promise((resolve) => setTimeout(resolve, Number(wanted.id.replace(/\D/g, "")) % 3));
      const found = sessions.get(wanted.id);
      if (found === undefined || found === null || found instanceof Error) {
        shell.inFlight -= 1;
        if (found instanceof Error) throw found;
        return null;
      }
      return found;
    },
    includeToolCalls: () => checkbox.on,
    t: () => t,
    isRunning: () => running,
    setRunning: (on) => (running = on),
    setToast: (text) => (toast = text),
    setExportError: (text) => (error = text),
    exportError: () => error,
    progress,
    now: () => clock.now,
  };
  return { host, toast: () => toast, error: () => error, running: () => running, shown, clock, checkbox };
}

const day = (n: number) => `2025-03-${String(n).padStart(2, "0")}T10:00:00.000Z`;

function fixture(count: number) {
  const summaries: SessionSummary[] = [];
  const sessions = new Map<string, ParsedSession | null | Error>();
  for (let i = 1; i <= count; i += 1) {
    const fields = { title: `Task ${i}`, updatedAt: day(i), agent: i % 2 ? "claude-code" : "codex" };
    summaries.push(summary(`s${i}`, fields));
    sessions.set(`s${i}`, parsedSession(`/logs/s${i}.jsonl`, { ...fields, id: `s${i}` }));
  }
  return { summaries, sessions };
}

let shell: FakeShell;

beforeEach(() => {
  shell = new FakeShell();
  (globalThis as Record<string, unknown>)[BRIDGE_NAME] = { invoke: shell.invoke };
});

afterEach(() => {
  delete (globalThis as Record<string, unknown>)[BRIDGE_NAME];
});

describe("exportSelectedSession", () => {
  it("asks for a folder, writes the session under its own name and says where", async () => {
    const { summaries, sessions } = fixture(1);
    const state = makeHost(shell, sessions);
    await exportSelectedSession(state.host, summaries[0]!);
    expect(shell.dialogs).toEqual([{ directory: true, multiple: false, title: "Choose an export folder" }]);
    expect(shell.written.map((file) => [file.dir, file.filename])).toEqual([["/out", "2025-03-01-claude-code-Task-1.md"]]);
    expect(shell.written[0]!.content).toMatch(/^# Task 1\n/);
    expect(state.toast()).toBe("Exported 2025-03-01-claude-code-Task-1.md to /out");
    expect(state.error()).toBeNull();
    expect(state.running()).toBe(false);
  });

  it("writes a lone surrogate from a log as U+FFFD, so the native side can read the file", async () => {
    const { summaries, sessions } = fixture(1);
    sessions.set("s1", parsedSession("/logs/s1.jsonl", { id: "s1", title: "Task \uD800 1" }));
    const state = makeHost(shell, sessions);
    await exportSelectedSession(state.host, summaries[0]!);
    expect(shell.written[0]!.content).toMatch(/^# Task \uFFFD 1\n/);
  });

  it("speaks the current language", async () => {
    const { summaries, sessions } = fixture(1);
    const state = makeHost(shell, sessions, "zh");
    await exportSelectedSession(state.host, summaries[0]!);
    expect(shell.dialogs[0]!.title).toBe("选择导出文件夹");
    expect(state.toast()).toBe("已导出 2025-03-01-claude-code-Task-1.md 到 /out");
  });

  it("stops silently when the dialog is cancelled, clearing the earlier messages", async () => {
    const { summaries, sessions } = fixture(1);
    shell.folder = null;
    const state = makeHost(shell, sessions);
    await exportSelectedSession(state.host, summaries[0]!);
    expect(shell.written).toEqual([]);
    expect([state.toast(), state.error(), state.running()]).toEqual([null, null, false]);
  });

  it("shows a refused write with the writer's text", async () => {
    const { summaries, sessions } = fixture(1);
    shell.refuse.set("2025-03-01-claude-code-Task-1.md", "Permission denied (os error 13)");
    const state = makeHost(shell, sessions);
    await exportSelectedSession(state.host, summaries[0]!);
    expect(state.error()).toBe("Permission denied (os error 13)");
    expect(state.toast()).toBeNull();
    expect(state.running()).toBe(false);
  });

  it("shows a failed read, and nothing at all for a source that holds no session", async () => {
    const sessions = new Map<string, ParsedSession | null | Error>([
      ["gone", new Error("refusing to read file outside the known agent log locations: /x")],
      ["empty", null],
    ]);
    const state = makeHost(shell, sessions);
    await exportSelectedSession(state.host, summary("gone"));
    expect(state.error()).toBe("refusing to read file outside the known agent log locations: /x");
    await exportSelectedSession(state.host, summary("empty"));
    expect([state.toast(), state.error(), shell.written.length]).toEqual([null, null, 0]);
  });

  it("exports titles ending in full stops under names the writer accepts", async () => {
    const sessions = new Map<string, ParsedSession | null | Error>([
      ["dots", parsedSession("/logs/d.jsonl", { title: "Wait... it works.", updatedAt: day(2) })],
    ]);
    const state = makeHost(shell, sessions);
    await exportSelectedSession(state.host, summary("dots"));
    expect(state.error()).toBeNull();
    expect(shell.written.map((file) => file.filename)).toEqual(["2025-03-02-claude-code-Wait.-it-works.md"]);
  });

  it("ignores a second start while one runs, the dialog included", async () => {
    const { summaries, sessions } = fixture(2);
    shell.holdDialog = true;
    const state = makeHost(shell, sessions);
    const first = exportSelectedSession(state.host, summaries[0]!);
    expect(state.running()).toBe(true);
    await exportSelectedSession(state.host, summaries[1]!);
    await exportAllSessions(state.host, summaries);
    shell.releaseDialog("/out");
    await first;
    expect(shell.dialogs).toHaveLength(1);
    expect(shell.written.map((file) => file.filename)).toEqual(["2025-03-01-claude-code-Task-1.md"]);
  });

  it("does nothing outside the desktop shell", async () => {
    delete (globalThis as Record<string, unknown>)[BRIDGE_NAME];
    const { summaries, sessions } = fixture(1);
    const state = makeHost(shell, sessions);
    await exportSelectedSession(state.host, summaries[0]!);
    await exportAllSessions(state.host, summaries);
    expect([state.toast(), state.error(), shell.dialogs.length]).toEqual(["an earlier toast", "an earlier error", 0]);
  });
});

describe("exportSession", () => {
  it("builds the file with the checkbox as it stands when the file is built", async () => {
    const session = parsedSession("/logs/t.jsonl", {
      messages: [{ id: "t", role: "tool", toolName: "shell", text: "output", codeBlocks: [] }],
    });
    const state = makeHost(shell, new Map([["t", session]]));
    await exportSession(state.host, summary("t"), "/out", "off.md");
    state.checkbox.on = true;
    await exportSession(state.host, summary("t"), "/out", "on.md");
    expect(shell.written[0]!.content).not.toContain("Tool: shell");
    expect(shell.written[1]!.content).toContain("### \u{1F527} Tool: shell");
  });
});

describe("exportAllSessions", () => {
  it("writes index.md first, then every session newest first, three at a time", async () => {
    const { summaries, sessions } = fixture(8);
    const state = makeHost(shell, sessions);
    await exportAllSessions(state.host, summaries);
    expect(shell.written[0]!.filename).toBe("index.md");
    expect(shell.written[0]!.content).toContain("Exported 8 session(s).");
    const files = shell.written.slice(1).map((file) => file.filename);
    expect(files.sort()).toEqual(summaries.map((s) => `2025-03-0${s.id.slice(1)}-${s.agent}-Task-${s.id.slice(1)}.md`).sort());
    // The index lists the newest first within its one project.
    const index = shell.written[0]!.content;
    expect(index.indexOf("[Task 8]")).toBeLessThan(index.indexOf("[Task 1]"));
    expect(shell.maxInFlight).toBe(3);
    expect(state.toast()).toBe("Exported 8 sessions and index.md to /out");
    expect(state.error()).toBeNull();
    expect(state.running()).toBe(false);
  });

  it("runs one worker for one session, and its progress ends at 1/1 before it goes", async () => {
    const { summaries, sessions } = fixture(1);
    const state = makeHost(shell, sessions);
    await exportAllSessions(state.host, summaries);
    expect(shell.maxInFlight).toBe(1);
    expect(state.shown).toEqual([{ done: 0, total: 1 }, { done: 1, total: 1 }, null]);
    expect(state.toast()).toBe("Exported 1 session and index.md to /out");
  });

  it("shows progress at most once per interval, and always the final count", async () => {
    const { summaries, sessions } = fixture(7);
    const state = makeHost(shell, sessions);
    await exportAllSessions(state.host, summaries);
    expect(state.shown).toEqual([{ done: 0, total: 7 }, { done: 1, total: 7 }, { done: 7, total: 7 }, null]);

    shell.written = [];
    state.shown.length = 0;
    const ticking = makeHost(shell, sessions);
    ticking.host.now = () => (ticking.clock.now += EXPORT_PROGRESS_INTERVAL_MS);
    await exportAllSessions(ticking.host, summaries);
    expect(ticking.shown.map((count) => count?.done ?? null)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, null]);
  });

  it("writes no session file when index.md is refused", async () => {
    const { summaries, sessions } = fixture(3);
    shell.refuse.set("index.md", "Read-only file system (os error 30)");
    const state = makeHost(shell, sessions);
    await exportAllSessions(state.host, summaries);
    expect(shell.written).toEqual([]);
    expect(state.shown).toEqual([]);
    expect(state.error()).toBe("Read-only file system (os error 30)");
    expect(state.toast()).toBeNull();
    expect(state.running()).toBe(false);
  });

  it("stops without a message or a file when the dialog is cancelled", async () => {
    const { summaries, sessions } = fixture(2);
    shell.folder = null;
    const state = makeHost(shell, sessions);
    await exportAllSessions(state.host, summaries);
    expect([shell.written.length, state.toast(), state.error(), state.running()]).toEqual([0, null, null, false]);
  });

  it("goes on past a failed session and shows the last failure; the index still lists it", async () => {
    const { summaries, sessions } = fixture(5);
    sessions.set("s2", new Error("file over 50 MB, skipped: /logs/s2.jsonl"));
    sessions.set("s4", null);
    const state = makeHost(shell, sessions);
    await exportAllSessions(state.host, summaries);
    expect(shell.written.map((file) => file.filename).filter((name) => name !== "index.md")).toHaveLength(3);
    expect(shell.written[0]!.content).toContain("[Task 2]");
    expect(state.error()).toBe("file over 50 MB, skipped: /logs/s2.jsonl");
    expect(state.toast()).toBeNull();
  });

  it("reports skipped sessions through the export error", async () => {
    const { summaries, sessions } = fixture(3);
    sessions.set("s1", null);
    sessions.set("s3", null);
    const state = makeHost(shell, sessions);
    await exportAllSessions(state.host, summaries);
    expect(state.error()).toBe("Could not read 2 sessions; they were skipped.");
    expect(state.toast()).toBeNull();
  });

  it("does nothing for an empty list", async () => {
    const state = makeHost(shell, new Map());
    await exportAllSessions(state.host, []);
    expect([shell.dialogs.length, state.toast(), state.error()]).toEqual([0, "an earlier toast", "an earlier error"]);
  });
});
