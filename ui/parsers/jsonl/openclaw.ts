// OpenClaw session logs: only "message" records hold conversation; the others still
// carry the working folder and times. A reply's tool calls are blocks of its content.

import { contentText } from "../shared/content";
import { compactJson, field, firstPresent, isRecord, readJsonLines, textOf, type JsonRecord } from "../shared/json";
import { genericRole, messageDraft, TOOL_INPUT_LIMIT } from "../shared/messages";
import { SessionBuilder } from "../shared/session";
import { cutUnits } from "../shared/text";
import type { ParseOptions, ParseResult, Role } from "../types";

/** The generic role spellings, and "toolResult" for tool output. */
function openClawRole(value: unknown): Role | undefined {
  if (typeof value === "string" && value.toLowerCase() === "toolresult") return "tool";
  return genericRole(value);
}

export function parseOpenClaw(text: string, filePath: string, options?: ParseOptions): ParseResult {
  const session = new SessionBuilder("openclaw", filePath, "openclaw-", options);
  const skippedLines = readJsonLines(text, (value) => {
    if (isRecord(value)) readRecord(session, value);
  });
  return session.finish({ fallbackTitle: "OpenClaw session", skippedLines });
}

function readRecord(session: SessionBuilder, record: JsonRecord): void {
  const time = session.seeTime(field(record, "timestamp"));
  session.seeFolder(field(record, "cwd"));
  if (field(record, "type") !== "message") return;
  const nested = field(record, "message");
  const source = isRecord(nested) ? nested : record;
  const role = openClawRole(field(source, "role"));
  if (role === undefined) return;
  const content = firstPresent(source, "content", "text");
  const text = contentText(content);
  const { images, found } = session.collector.collectContent(content, session.nextId());
  if (text.length > 0 || found > 0) {
    const toolName = role === "tool" ? textOf(field(source, "toolName")) : undefined;
    session.add(messageDraft({ role, text, timestamp: time, toolName, images }));
  }
  if (role === "assistant" && Array.isArray(content)) addToolCalls(session, content, time);
}

/** Each `toolCall` block of a reply as a tool message, after the reply's own text. */
function addToolCalls(session: SessionBuilder, blocks: unknown[], time: string | undefined): void {
  for (const block of blocks) {
    if (!isRecord(block) || field(block, "type") !== "toolCall") continue;
    const toolName = textOf(field(block, "name")) ?? "tool";
    const toolInput = cutUnits(compactJson(field(block, "arguments")), TOOL_INPUT_LIMIT);
    session.add(messageDraft({ role: "tool", text: "", timestamp: time, toolName, toolInput, codeBlocks: [] }));
  }
}
