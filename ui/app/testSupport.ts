// Small builders shared by the interface's tests.
import { act } from "react";
import type { ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { PARSER_VERSION } from "../parsers/index";
import type { LogFileEntry, ParsedSession, SessionSummary } from "../parsers/index";
import type { SourceState } from "./commands";

export function summary(id: string, fields: Partial<SessionSummary> = {}): SessionSummary {
  return {
    sourceKey: `/home/u/.claude/projects/p/${id}.jsonl`,
    id,
    agent: "claude-code",
    title: `Session ${id}`,
    project: "p",
    cwd: "/work/p",
    startedAt: "2025-01-01T00:00:00.000Z",
    updatedAt: "2025-01-01T00:00:00.000Z",
    messageCount: 2,
    userMessageCount: 1,
    codeBlockCount: 0,
    filePath: `/home/u/.claude/projects/p/${id}.jsonl`,
    sourceStamp: "f:1:1",
    parserVersion: PARSER_VERSION,
    ...fields,
  };
}

export function entry(path: string, stamp = "f:1:1", agent = "claude-code"): LogFileEntry {
  return { agent, path, stamp };
}

export function state(sourceKey: string, sourceStamp = "f:1:1", parserVersion = PARSER_VERSION): SourceState {
  return { sourceKey, sourceStamp, parserVersion, ok: true, skippedLines: 0, updatedAt: "1" };
}

export function parsedSession(filePath: string, fields: Partial<ParsedSession> = {}): ParsedSession {
  return {
    id: `claude-code:${filePath}`,
    agent: "claude-code",
    title: `Parsed ${filePath}`,
    project: "p",
    cwd: "/work/p",
    startedAt: "2025-02-01T00:00:00.000Z",
    updatedAt: "2025-02-01T00:00:00.000Z",
    messageCount: 1,
    userMessageCount: 1,
    filePath,
    messages: [{ id: "m-0", role: "user", text: "hello", codeBlocks: [] }],
    ...fields,
  };
}

/** A React root on a fresh element of the test document. */
export function createTestRoot() {
  (globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  return {
    container,
    render: (node: ReactNode) => act(() => root.render(node)),
    unmount() {
      act(() => root.unmount());
      container.remove();
    },
  };
}
