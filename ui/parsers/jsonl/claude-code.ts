// Claude Code session logs: one record per line; a message's content is a text or a list
// of blocks (text, thinking, tool_use, tool_result, image).

import { contentText } from "../shared/content";
import { compactJson, field, isRecord, readJsonLines, type JsonRecord } from "../shared/json";
import { genericMessage, messageDraft, TOOL_INPUT_LIMIT } from "../shared/messages";
import { SessionBuilder } from "../shared/session";
import { cutUnits } from "../shared/text";
import type { ParseOptions, ParseResult, Role } from "../types";

export function parseClaudeCode(text: string, filePath: string, options?: ParseOptions): ParseResult {
  const session = new SessionBuilder("claude-code", filePath, "claude-", options);
  // Tool results name their tool through the id that an earlier tool_use announced.
  const toolNames = new Map<string, string>();
  const skippedLines = readJsonLines(text, (value) => {
    if (isRecord(value)) readRecord(session, toolNames, value);
  });
  return session.finish({ fallbackTitle: "Claude Code session", skippedLines });
}

function readRecord(session: SessionBuilder, toolNames: Map<string, string>, record: JsonRecord): void {
  const time = session.seeTime(field(record, "timestamp"));
  session.seeFolder(field(record, "cwd"));
  const type = field(record, "type");
  if (type === "ai-title" && session.seeTitle(field(record, "aiTitle"))) return;
  const summary = field(record, "summary");
  if (type === "summary" && typeof summary === "string") {
    const draft = messageDraft({ role: "system", text: summary, timestamp: time, codeBlocks: [] });
    session.add(draft, `claude-summary-${session.number}`);
    return;
  }
  const message = field(record, "message");
  if (!isRecord(message)) {
    const draft = genericMessage(record, session.collector, session.nextId());
    if (draft) session.add(draft);
    return;
  }
  const role = field(message, "role");
  if (role !== "user" && role !== "assistant") return;
  readBlocks(session, toolNames, role, field(message, "content"), time);
}

function readBlocks(
  session: SessionBuilder,
  toolNames: Map<string, string>,
  role: Role,
  content: unknown,
  time: string | undefined,
): void {
  const blocks = typeof content === "string" ? [{ type: "text", text: content }] : Array.isArray(content) ? content : [];
  const texts: string[] = [];
  let thinking = "";
  for (const block of blocks) {
    if (!isRecord(block)) continue;
    const type = field(block, "type");
    if (type === "text" && typeof field(block, "text") === "string") {
      texts.push(field(block, "text") as string);
    } else if (type === "thinking" && typeof field(block, "thinking") === "string") {
      thinking = field(block, "thinking") as string;
    } else if (type === "tool_use") {
      addToolUse(session, toolNames, block, time);
    } else if (type === "tool_result") {
      addToolResult(session, toolNames, block, time);
    }
  }
  const text = texts.join("\n");
  const { images, found } = session.collector.collectContent(Array.isArray(content) ? content : undefined, session.nextId());
  if (text.length === 0 && thinking.length === 0 && found === 0) return;
  session.add(messageDraft({ role, text, timestamp: time, thinking: thinking || undefined, images }));
}

function addToolUse(session: SessionBuilder, toolNames: Map<string, string>, block: JsonRecord, time: string | undefined): void {
  const name = field(block, "name");
  const toolName = typeof name === "string" ? name : "tool";
  const toolInput = cutUnits(compactJson(field(block, "input")), TOOL_INPUT_LIMIT);
  session.add(messageDraft({ role: "tool", text: "", timestamp: time, toolName, toolInput, codeBlocks: [] }));
  const id = field(block, "id");
  if (typeof id === "string") toolNames.set(id, toolName);
}

function addToolResult(session: SessionBuilder, toolNames: Map<string, string>, block: JsonRecord, time: string | undefined): void {
  const id = session.nextId();
  const content = field(block, "content");
  const { images } = session.collector.collectContent(content, id);
  const useId = field(block, "tool_use_id");
  const toolName = (typeof useId === "string" ? toolNames.get(useId) : undefined) ?? "tool result";
  session.add(messageDraft({ role: "tool", text: contentText(content), timestamp: time, toolName, images, codeBlocks: [] }), id);
}
