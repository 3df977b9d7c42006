// Gemini CLI chat files: either one JSON document holding the message list, or a JSON
// Lines log of edit operations ($set, $push) that rebuild that list.

import { contentText } from "../shared/content";
import { asRecord, field, firstPresent, isRecord, readJsonLines, textOf, type JsonRecord } from "../shared/json";
import { messageDraft } from "../shared/messages";
import { emptyResult, SessionBuilder } from "../shared/session";
import type { ParseOptions, ParseResult, Role } from "../types";
import { inputText, toolDraft } from "./drafts";

const GEMINI_ROLES: Readonly<Record<string, Role>> = Object.freeze({
  user: "user",
  gemini: "assistant",
  model: "assistant",
  assistant: "assistant",
  system: "system",
  error: "system",
});

export function parseGemini(text: string, filePath: string, options?: ParseOptions): ParseResult {
  const session = new SessionBuilder("gemini", filePath, "gemini-", options);
  for (const record of readGeminiRecords(text)) {
    // A record too deeply nested to serialise is passed over like any unreadable record.
    try {
      readRecord(session, record);
    } catch {
      continue;
    }
  }
  if (!session.messages.some((message) => message.role === "user" || message.role === "assistant")) {
    return emptyResult();
  }
  return session.finish({ fallbackTitle: "Gemini CLI session", skippedLines: 0, project: geminiProject(filePath) });
}

/** The message records of a chat file, in order, from either of its two forms. */
export function readGeminiRecords(text: string): JsonRecord[] {
  const trimmed = text.trim();
  if (trimmed.length === 0) return [];
  if (trimmed.startsWith("{") && !trimmed.includes("\n{")) {
    const document = parseDocument(trimmed);
    if (document !== undefined) return documentRecords(document);
  }
  let records: JsonRecord[] = [];
  readJsonLines(trimmed, (value) => {
    if (!isRecord(value)) return;
    const type = field(value, "type");
    const operand = field(value, "value");
    const messages = field(value, "messages");
    if (type === "$set" && field(value, "key") === "messages" && Array.isArray(operand)) {
      records = recordsOf(operand);
    } else if (type === "$push" && Array.isArray(operand)) {
      for (const record of recordsOf(operand)) records.push(record);
    } else if (Array.isArray(messages)) {
      records = recordsOf(messages);
    } else if (typeof type === "string" && (hasKey(value, "content") || hasKey(value, "timestamp"))) {
      records.push(value);
    }
  });
  return records;
}

function parseDocument(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

function documentRecords(document: unknown): JsonRecord[] {
  if (!isRecord(document)) return [];
  const value = field(document, "value");
  if (field(document, "type") === "$set" && field(document, "key") === "messages" && Array.isArray(value)) {
    return recordsOf(value);
  }
  const messages = field(document, "messages");
  return Array.isArray(messages) ? recordsOf(messages) : [];
}

function recordsOf(list: unknown[]): JsonRecord[] {
  return list.filter(isRecord);
}

function hasKey(record: JsonRecord, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(record, key);
}

function readRecord(session: SessionBuilder, record: JsonRecord): void {
  const time = session.seeTime(field(record, "timestamp"));
  const type = textOf(field(record, "type"))?.toLowerCase();
  const role = type !== undefined && hasKey(GEMINI_ROLES, type) ? GEMINI_ROLES[type] : undefined;
  if (role === undefined) return;
  const content = firstPresent(record, "content", "parts");
  const text = contentText(content).trim();
  const { images, found } = session.collector.collectContent(content, session.nextId());
  const thinking = role === "assistant" ? thoughtsText(field(record, "thoughts")) : undefined;
  if (text.length > 0 || found > 0 || thinking !== undefined) {
    session.add(messageDraft({ role, text, timestamp: time, thinking, images }));
  }
  const toolCalls = field(record, "toolCalls");
  if (!Array.isArray(toolCalls)) return;
  for (const call of toolCalls) {
    if (!isRecord(call)) continue;
    const name = textOf(field(call, "name")) ?? "tool";
    const input = inputText(firstPresent(call, "args", "input", "arguments"));
    session.add(toolDraft(time, name, input, resultOutput(field(call, "result"))));
  }
}

/** Each thought as its subject on a heading line, then its description; none without any. */
function thoughtsText(thoughts: unknown): string | undefined {
  if (!Array.isArray(thoughts)) return undefined;
  const pieces: string[] = [];
  for (const thought of thoughts) {
    if (!isRecord(thought)) continue;
    const subject = textOf(field(thought, "subject"))?.trim() ?? "";
    const description = textOf(field(thought, "description"))?.trim() ?? "";
    const piece = [subject && `**${subject}**`, description].filter((line) => line.length > 0).join("\n");
    if (piece.length > 0) pieces.push(piece);
  }
  return pieces.length > 0 ? pieces.join("\n\n") : undefined;
}

/** The outputs of a call's function responses, one after the other. */
function resultOutput(result: unknown): string {
  if (!Array.isArray(result)) return "";
  const outputs: string[] = [];
  for (const part of result) {
    const response = isRecord(part) ? field(asRecord(field(part, "functionResponse")), "response") : undefined;
    const output = isRecord(response) ? textOf(field(response, "output")) : undefined;
    if (output !== undefined) outputs.push(output);
  }
  return outputs.join("\n");
}

/**
 * Gemini CLI keeps its chats under a per-project folder (<project>/chats/<file>), so the
 * project is the third path piece from the end; shorter paths give their first piece.
 */
function geminiProject(filePath: string): string {
  const pieces = filePath.split(/[\\/]+/).filter((piece) => piece.length > 0);
  return pieces[Math.max(0, pieces.length - 3)] ?? "Gemini CLI";
}
