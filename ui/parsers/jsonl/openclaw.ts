// OpenClaw session logs: only "message" records hold conversation; the others still
// carry the working folder and times.

import { contentText } from "../shared/content";
import { field, firstPresent, isRecord, readJsonLines, type JsonRecord } from "../shared/json";
import { genericRole, messageDraft } from "../shared/messages";
import { SessionBuilder } from "../shared/session";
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
  if (text.length === 0 && found === 0) return;
  session.add(messageDraft({ role, text, timestamp: time, images }));
}
