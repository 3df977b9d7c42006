// @vitest-environment happy-dom
import { act, useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { ParseResult, SessionSummary } from "../../parsers/index";
import type { ParserPool } from "../parserPool";
import { parsedSession, summary } from "../testSupport";
import type { ViewerFilters } from "./filters";
import { useConversationLoader } from "./useConversationLoader";
import type { ConversationLoader } from "./useConversationLoader";

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;

interface Pending {
  path: string;
  resolve(text: string): void;
  reject(error: Error): void;
}

let reads: Pending[];
const readLogFile = (path: string) => new Promise<string>((resolve, reject) => reads.push({ path, resolve, reject }));

// The parse answers at once: each source's text names the session it holds.
const pool: ParserPool = {
  parse: async (task): Promise<ParseResult> => ({
    session:
      task.text === "empty"
        ? null
        : parsedSession(task.filePath, {
            messages: [
              { id: "m-0", role: "user", text: "hi", codeBlocks: [] },
              { id: "m-1", role: "tool", text: "out", toolName: "Bash", codeBlocks: [] },
            ],
          }),
    warnings: [],
    skippedLines: 0,
  }),
  dispose: () => {},
};
const getPool = () => pool;

const summaries: Record<string, SessionSummary> = {
  A: summary("A", { filePath: "/s/A.jsonl" }),
  B: summary("B", { filePath: "/s/B.jsonl" }),
};

let latest: ConversationLoader;
let filters: ViewerFilters;
let select: (id: string | null) => void;
let relist: (list: SessionSummary[]) => void;
let jumpRef: { current: string | null };

function Harness() {
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [sessions, setSessions] = useState<SessionSummary[]>(() => Object.values(summaries));
  const [current, setFilters] = useState<ViewerFilters>({ hideTools: true, hideThinking: false });
  const jumpToRef = useRef<string | null>(null);
  jumpRef = jumpToRef;
  select = setSelectedId;
  relist = setSessions;
  filters = current;
  latest = useConversationLoader({
    sessions,
    selectedId,
    selectedSummary: sessions.find((item) => item.id === selectedId) ?? null,
    readLogFile,
    getPool,
    jumpToRef,
    updateFilters: setFilters,
  });
  return null;
}

let root: Root;

beforeEach(() => {
  reads = [];
  root = createRoot(document.createElement("div"));
  act(() => root.render(<Harness />));
});

afterEach(() => act(() => root.unmount()));

const choose = (id: string | null) => act(() => select(id));
async function answer(index: number, text = "log") {
  await act(async () => reads[index]!.resolve(text));
}

describe("the viewer's load", () => {
  it("drops an answer that a later load overtook, and loads it again when selected again", async () => {
    choose("A");
    expect(latest.loadingId).toBe("A");
    choose("B");
    await answer(0);
    expect(latest.recentSessions.has("A")).toBe(false);
    expect(latest.loadingId).toBe("B");
    await answer(1);
    expect([...latest.recentSessions.keys()]).toEqual(["B"]);
    expect(latest.loadingId).toBeNull();

    choose("A");
    expect(reads.map((read) => read.path)).toEqual(["/s/A.jsonl", "/s/B.jsonl", "/s/A.jsonl"]);
    await answer(2);
    expect([...latest.recentSessions.keys()]).toEqual(["B", "A"]);
    expect(latest.recentRef.current).toBe(latest.recentSessions);
  });

  it("starts nothing for a session already loading or kept", async () => {
    choose("A");
    choose(null);
    choose("A");
    expect(reads).toHaveLength(1);
    await answer(0);
    choose("B");
    choose("A");
    expect(reads.map((read) => read.path)).toEqual(["/s/A.jsonl", "/s/B.jsonl"]);
  });

  it("shows a failure until the selection moves away and back, which loads again", async () => {
    choose("A");
    await act(async () => reads[0]!.reject(new Error("refusing to read file outside the known agent log locations: /s/A.jsonl")));
    expect(latest.loadError).toBe("refusing to read file outside the known agent log locations: /s/A.jsonl");
    expect(latest.loadingId).toBeNull();
    choose("B");
    expect(latest.loadError).toBeNull();
    choose("A");
    expect(reads).toHaveLength(3);
  });

  it("reads a failed session again when its error is cleared without the selection moving", async () => {
    choose("A");
    await act(async () => reads[0]!.reject(new Error("cannot read /s/A.jsonl")));
    expect(latest.loadError).toBe("cannot read /s/A.jsonl");
    act(() => latest.clearLoadError());
    expect(reads.map((read) => read.path)).toEqual(["/s/A.jsonl", "/s/A.jsonl"]);
    expect(latest.loadingId).toBe("A");
    await answer(1);
    expect(latest.recentSessions.has("A")).toBe(true);
  });

  it("reads the open session again when its source's stamp changes, keeping the old copy meanwhile", async () => {
    choose("A");
    await answer(0);
    choose("B");
    await answer(1);
    const oldB = latest.recentSessions.get("B");
    act(() => relist(Object.values(summaries).map((item) => ({ ...item, sourceStamp: "f:2:2" }))));
    // A is stale and not open: it leaves. B is open: its old copy stays while it is read again.
    expect([...latest.recentSessions.keys()]).toEqual(["B"]);
    expect(latest.recentSessions.get("B")).toBe(oldB);
    expect(reads.map((read) => read.path)).toEqual(["/s/A.jsonl", "/s/B.jsonl", "/s/B.jsonl"]);
    await answer(2);
    expect(latest.recentSessions.get("B")).not.toBe(oldB);
    expect(latest.loadingId).toBeNull();

    // The same stamps again (a rescan of unchanged sources) read nothing more.
    act(() => relist(Object.values(summaries).map((item) => ({ ...item, sourceStamp: "f:2:2" }))));
    expect(reads).toHaveLength(3);
  });

  it("drops the failure of an overtaken load", async () => {
    choose("A");
    choose("B");
    await act(async () => reads[0]!.reject(new Error("gone")));
    expect(latest.loadError).toBeNull();
    expect(latest.loadingId).toBe("B");
  });

  it("relaxes the filters for a jump target hidden by them", async () => {
    jumpRef.current = "m-1";
    choose("A");
    expect(filters.hideTools).toBe(true);
    await answer(0);
    expect(filters.hideTools).toBe(false);
  });

  it("marks a source that now holds no session, keeping nothing", async () => {
    choose("A");
    await answer(0, "empty");
    expect(latest.emptyId).toBe("A");
    expect(latest.recentSessions.size).toBe(0);
    expect(latest.loadError).toBeNull();
  });

  it("stops showing the open session's kept copy once its changed source holds no session, reading it once", async () => {
    choose("A");
    await answer(0);
    act(() => relist(Object.values(summaries).map((item) => ({ ...item, sourceStamp: "f:2:2" }))));
    expect(latest.recentSessions.has("A")).toBe(true);
    await answer(1, "empty");
    expect(latest.emptyId).toBe("A");
    expect(latest.recentSessions.has("A")).toBe(false);
    expect(reads).toHaveLength(2);
    // Coming back to it reads it again.
    choose("B");
    choose("A");
    expect(reads.map((read) => read.path)).toEqual(["/s/A.jsonl", "/s/A.jsonl", "/s/B.jsonl", "/s/A.jsonl"]);
  });

  it("serves export from the kept sessions, and reads others without keeping them", async () => {
    choose("A");
    await answer(0);
    const kept = latest.recentSessions.get("A");
    expect(await latest.loadParsedSession(summaries.A!, { remember: false })).toBe(kept);
    let exported: unknown;
    await act(async () => {
      const pending = latest.loadParsedSession(summaries.B!, { remember: false }).then((session) => (exported = session));
      reads[1]!.resolve("log");
      await pending;
    });
    expect(exported).toMatchObject({ filePath: "/s/B.jsonl" });
    expect([...latest.recentSessions.keys()]).toEqual(["A"]);
  });
});
