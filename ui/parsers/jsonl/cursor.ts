// Cursor agent transcripts: chat records with a role, possibly wrapped in `message`. The
// agent's transcripts keep the role on the record and only the content in `message`.

import { contentText } from "../shared/content";
import { compactJson, field, firstPresent, isRecord, isTruthy, readJsonLines, textOf, type JsonRecord } from "../shared/json";
import { genericMessage, messageDraft, TOOL_INPUT_LIMIT } from "../shared/messages";
import { SessionBuilder } from "../shared/session";
import { cutUnits } from "../shared/text";
import type { ParseOptions, ParseResult, Role } from "../types";

const CURSOR_ROLES: readonly string[] = ["user", "assistant", "tool", "system"];

export function parseCursor(text: string, filePath: string, options?: ParseOptions): ParseResult {
  const session = new SessionBuilder("cursor", filePath, "cursor-", options);
  const skippedLines = readJsonLines(text, (value) => {
    if (isRecord(value)) readRecord(session, value);
  });
  return session.finish({ fallbackTitle: "Cursor session", skippedLines });
}

function readRecord(session: SessionBuilder, record: JsonRecord): void {
  const time = session.seeTime(firstPresent(record, "timestamp", "createdAt", "created_at"));
  session.seeFolder(field(record, "cwd"));
  session.seeFolder(field(record, "workspacePath"));
  const nested = field(record, "message");
  const source = isRecord(nested) ? nested : record;
  const roleValue = textOf(field(source, "role")) ?? textOf(field(record, "role"));
  const role = roleValue?.toLowerCase() ?? "";
  if (!CURSOR_ROLES.includes(role)) {
    const draft = genericMessage(record, session.collector, session.nextId());
    if (draft) session.add(draft);
    return;
  }
  const content = firstPresent(source, "content", "text", "message");
  const text = contentText(content);
  const toolName = textOf(field(source, "toolName")) ?? textOf(field(source, "tool"));
  const { images, found } = session.collector.collectContent(content, session.nextId());
  if (text.length === 0 && toolName === undefined && found === 0) return;
  const input = field(source, "toolInput");
  const toolInput = isTruthy(input) ? cutUnits(compactJson(input), TOOL_INPUT_LIMIT) : undefined;
  session.add(messageDraft({ role: role as Role, text, timestamp: time, toolName, toolInput, images }));
}
