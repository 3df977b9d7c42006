// Antigravity conversation logs: Gemini-style records with `parts` (texts and function
// calls), or chat records with `content`.

import { contentText } from "../shared/content";
import { asRecord, compactJson, field, firstPresent, isRecord, isTruthy, readJsonLines, type JsonRecord } from "../shared/json";
import { genericMessage, messageDraft, TOOL_INPUT_LIMIT } from "../shared/messages";
import { SessionBuilder } from "../shared/session";
import { cutUnits } from "../shared/text";
import type { ParseOptions, ParseResult } from "../types";

export function parseAntigravity(text: string, filePath: string, options?: ParseOptions): ParseResult {
  const session = new SessionBuilder("antigravity", filePath, "antigravity-", options);
  const skippedLines = readJsonLines(text, (value) => {
    if (isRecord(value)) readRecord(session, value);
  });
  return session.finish({ fallbackTitle: "Antigravity session", skippedLines });
}

function readRecord(session: SessionBuilder, record: JsonRecord): void {
  const time = session.seeTime(firstPresent(record, "timestamp", "createdAt"));
  session.seeFolder(field(record, "cwd"));
  const role = field(record, "role");
  const parts = field(record, "parts");
  if (typeof role === "string" && Array.isArray(parts) && addPartsMessage(session, role, parts, time)) return;
  if (Array.isArray(parts)) addFunctionCalls(session, parts, time);

  const content = firstPresent(asRecord(field(record, "message")), "content") ?? firstPresent(record, "content");
  const lowerRole = typeof role === "string" ? role.toLowerCase() : "";
  if (lowerRole === "user" || lowerRole === "assistant") {
    const text = contentText(content);
    const { images, found } = session.collector.collectContent(content, session.nextId());
    if (text.length > 0 || found > 0) {
      session.add(messageDraft({ role: lowerRole, text, timestamp: time, images }));
      return;
    }
  }
  const draft = genericMessage(record, session.collector, session.nextId());
  if (draft) session.add(draft);
}

/** The record's text parts as one message; false when they hold neither text nor image. */
function addPartsMessage(session: SessionBuilder, role: string, parts: unknown[], time: string | undefined): boolean {
  const texts: string[] = [];
  for (const part of parts) {
    const text = isRecord(part) ? field(part, "text") : undefined;
    if (typeof text === "string" && text.length > 0) texts.push(text);
  }
  const text = texts.join("\n");
  const { images, found } = session.collector.collectContent(parts, session.nextId());
  if (text.length === 0 && found === 0) return false;
  session.add(messageDraft({ role: role === "user" ? "user" : "assistant", text, timestamp: time, images }));
  return true;
}

function addFunctionCalls(session: SessionBuilder, parts: unknown[], time: string | undefined): void {
  for (const part of parts) {
    if (!isRecord(part) || !isTruthy(field(part, "functionCall"))) continue;
    const call = asRecord(field(part, "functionCall"));
    const name = field(call, "name");
    const toolName = typeof name === "string" ? name : "function_call";
    const toolInput = cutUnits(compactJson(field(call, "args")), TOOL_INPUT_LIMIT);
    session.add(messageDraft({ role: "tool", text: "", timestamp: time, toolName, toolInput, codeBlocks: [] }));
  }
}
