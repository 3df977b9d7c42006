import { describe, expect, it } from "vitest";
import type { ParsedSession } from "../../parsers/index";
import type { ParseTask } from "../parserPool";
import { parsedSession, summary } from "../testSupport";
import { loadParsedSession } from "./loadSession";
import type { SessionLoadContext } from "./loadSession";

function context(answer: ParsedSession | null | Error, kept: Map<string, ParsedSession> = new Map(), keptStamp = "f:1:1") {
  const reads: string[] = [];
  const tasks: ParseTask[] = [];
  const ctx: SessionLoadContext = {
    readLogFile: async (path) => {
      reads.push(path);
      if (answer instanceof Error) throw answer;
      return "log text";
    },
    pool: () => ({
      parse: async (task) => {
        tasks.push(task);
        return { session: answer instanceof Error ? null : answer, warnings: [], skippedLines: 0 };
      },
      dispose: () => {},
    }),
    recent: () => kept,
    isStale: (current) => current.sourceStamp !== keptStamp,
    remember: (current, session) => kept.set(current.id, session),
  };
  return { ctx, reads, tasks, kept };
}

const target = summary("claude-code:/s/a.jsonl", { agent: "codex", filePath: "/s/a.jsonl" });
const parsed = parsedSession("/s/a.jsonl");

describe("loadParsedSession", () => {
  it("answers from the recent sessions without reading anything", async () => {
    const { ctx, reads } = context(null, new Map([[target.id, parsed]]));
    expect(await loadParsedSession(target, {}, ctx)).toBe(parsed);
    expect(reads).toEqual([]);
  });

  it("reads a kept session again once a scan has seen its source change, for export too", async () => {
    const old = parsedSession("/s/a.jsonl", { title: "old copy" });
    const { ctx, reads, tasks } = context(parsed, new Map([[target.id, old]]), "f:0:0");
    expect(await loadParsedSession(target, { remember: false }, ctx)).toBe(parsed);
    expect(reads).toEqual(["/s/a.jsonl"]);
    expect(tasks[0]!.options).toEqual({ media: "none" });
  });

  it("reads and parses with images embedded, and keeps the result", async () => {
    const { ctx, reads, tasks, kept } = context(parsed);
    expect(await loadParsedSession(target, {}, ctx)).toBe(parsed);
    expect(reads).toEqual(["/s/a.jsonl"]);
    expect(tasks).toEqual([{ agent: "codex", text: "log text", filePath: "/s/a.jsonl", options: { media: "embedded" } }]);
    expect(kept.get(target.id)).toBe(parsed);
  });

  it("parses without images and keeps nothing when it is not to remember", async () => {
    const { ctx, tasks, kept } = context(parsed);
    expect(await loadParsedSession(target, { remember: false }, ctx)).toBe(parsed);
    expect(tasks[0]!.options).toEqual({ media: "none" });
    expect(kept.size).toBe(0);
  });

  it("gives null for a source without a session and passes failures on", async () => {
    const empty = context(null);
    expect(await loadParsedSession(target, {}, empty.ctx)).toBeNull();
    expect(empty.kept.size).toBe(0);
    await expect(loadParsedSession(target, {}, context(new Error("file over 50 MB, skipped: /s/a.jsonl")).ctx)).rejects.toThrow(
      "file over 50 MB",
    );
  });
});
