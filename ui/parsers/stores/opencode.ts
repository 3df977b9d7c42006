// OpenCode store sessions, as the source reader renders one: the session row and its
// messages, each with its stored message record and part records.

import { compactJson, field, isRecord, textOf, type JsonRecord } from "../shared/json";
import { messageDraft, TOOL_INPUT_LIMIT, TOOL_OUTPUT_LIMIT } from "../shared/messages";
import { EPOCH_TIME, emptyResult, SessionBuilder } from "../shared/session";
import { cutUnits } from "../shared/text";
import { normalizeTimestamp } from "../shared/timestamp";
import type { ParseOptions, ParseResult } from "../types";
import { readPayload } from "./payload";

const NOT_JSON = "OpenCode session payload is not valid JSON";

export function parseOpenCode(text: string, filePath: string, options?: ParseOptions): ParseResult {
  const payload = readPayload(text);
  if (payload === undefined) return emptyResult(1, [{ filePath, line: 1, reason: NOT_JSON }]);
  const stored = isRecord(payload) ? field(payload, "session") : undefined;
  const sessionId = isRecord(stored) ? textOf(field(stored, "id")) : undefined;
  if (!isRecord(stored) || sessionId === undefined) return emptyResult(1);
  const reader = new OpenCodeReader(new SessionBuilder("opencode", filePath, "opencode-", options));
  const messages = field(payload as JsonRecord, "messages");
  for (const message of Array.isArray(messages) ? messages : []) {
    // A value too deeply nested to serialise costs only its own message.
    try {
      if (isRecord(message)) reader.read(message);
    } catch {
      continue;
    }
  }
  return finishSession(reader.session, stored, sessionId);
}

/**
 * A tool's output as text: a text as it is, an object's `output` or `text` text (else its
 * JSON text), nothing for null, and the plain spelling of a number or truth value.
 */
export function toolOutputText(value: unknown): string {
  if (typeof value === "string") return value;
  if (value === undefined || value === null) return "";
  if (isRecord(value)) return textOf(field(value, "output")) ?? textOf(field(value, "text")) ?? compactJson(value);
  return String(value);
}

interface MessageParts {
  texts: string[];
  reasoning: string[];
  tools: JsonRecord[];
}

class OpenCodeReader {
  /** Numbers tool messages over the whole session, and stands in for missing message ids. */
  private counter = 0;

  constructor(readonly session: SessionBuilder) {}

  read(message: JsonRecord): void {
    const data = field(message, "data");
    const role = isRecord(data) ? field(data, "role") : undefined;
    if (role !== "user" && role !== "assistant") return;
    const time = normalizeTimestamp(field(message, "time_created"));
    const storedId = textOf(field(message, "id"));
    const rawParts = field(message, "parts");
    const partList = Array.isArray(rawParts) ? rawParts : [];
    const parts = sortParts(partList);
    const text = parts.texts.join("\n");
    const thinking = parts.reasoning.join("\n\n");
    const messageId = storedId ?? String(this.counter);
    const { images, found } = this.session.collector.collectContent(partList, `opencode-${messageId}`);
    if (text.length > 0 || thinking.length > 0 || found > 0) {
      if (storedId === undefined) this.counter += 1;
      const draft = messageDraft({ role, text, timestamp: time, thinking: thinking || undefined, images });
      this.session.add(draft, `opencode-${messageId}`);
    }
    for (const tool of parts.tools) this.addTool(tool, storedId, time);
  }

  private addTool(part: JsonRecord, storedId: string | undefined, time: string | undefined): void {
    const messageId = storedId ?? String(this.nextNumber());
    const id = `opencode-${messageId}-tool-${this.nextNumber()}`;
    const nested = field(part, "state");
    const state = isRecord(nested) ? nested : {};
    const input = field(state, "input");
    const draft = messageDraft({
      role: "tool",
      text: cutUnits(toolOutputText(field(state, "output")), TOOL_OUTPUT_LIMIT),
      timestamp: time,
      toolName: textOf(field(part, "tool")) ?? "tool",
      toolInput: input === undefined || input === null ? undefined : cutUnits(compactJson(input), TOOL_INPUT_LIMIT),
      codeBlocks: [],
    });
    this.session.add(draft, id);
  }

  private nextNumber(): number {
    const number = this.counter;
    this.counter += 1;
    return number;
  }
}

function sortParts(parts: unknown[]): MessageParts {
  const sorted: MessageParts = { texts: [], reasoning: [], tools: [] };
  for (const part of parts) {
    if (!isRecord(part)) continue;
    const type = field(part, "type");
    const text = textOf(field(part, "text"));
    if (type === "text" && text !== undefined) sorted.texts.push(text);
    else if (type === "reasoning" && text !== undefined) sorted.reasoning.push(text);
    else if (type === "tool") sorted.tools.push(part);
  }
  return sorted;
}

function finishSession(session: SessionBuilder, stored: JsonRecord, sessionId: string): ParseResult {
  session.cwd = textOf(field(stored, "directory")) ?? "";
  const title = textOf(field(stored, "title"))?.trim() ?? "";
  // The store names every session "New session …" until the agent titles it.
  if (title.length > 0 && !/^new session/i.test(title)) session.title = title;
  const created = normalizeTimestamp(field(stored, "time_created"));
  const updated = normalizeTimestamp(field(stored, "time_updated"));
  return session.finish({
    fallbackTitle: "OpenCode session",
    skippedLines: 0,
    sessionId: `opencode:${sessionId}`,
    startedAt: created ?? updated ?? EPOCH_TIME,
    updatedAt: updated ?? created ?? EPOCH_TIME,
  });
}
