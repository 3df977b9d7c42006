// OpenClaw session logs: only "message" records hold conversation; the others still
// carry the working folder and times.

import { contentText } from "../shared/content";
import { field, firstPresent, isPlainObject, isRecord, readJsonLines, type JsonRecord } from "../shared/json";
import { messageDraft } from "../shared/messages";
import { SessionBuilder } from "../shared/session";
import type { ParseOptions, ParseResult, Role } from "../types";

const OPENCLAW_ROLES: Readonly<Record<string, Role>> = Object.freeze({
  user: "user",
  human: "user",
  assistant: "assistant",
  ai: "assistant",
  model: "assistant",
  tool: "tool",
  toolresult: "tool",
  system: "system",
});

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
  const source = isPlainObject(nested) ? nested : record;
  const roleValue = field(source, "role");
  const key = typeof roleValue === "string" ? roleValue.toLowerCase() : "";
  if (!Object.prototype.hasOwnProperty.call(OPENCLAW_ROLES, key)) return;
  const role = OPENCLAW_ROLES[key] as Role;
  const content = firstPresent(source, "content", "text");
  const text = contentText(content);
  const { images, found } = session.collector.collectContent(content, session.nextId());
  if (text.length === 0 && found === 0) return;
  session.add(messageDraft({ role, text, timestamp: time, images }));
}
