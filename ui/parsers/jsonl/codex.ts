// Codex rollout logs: records wrap their content in a `payload`; the session_meta record
// names the working folder.

import { inputText } from "../eventstream/drafts";
import { contentText } from "../shared/content";
import { field, firstPresent, isRecord, readJsonLines, type JsonRecord } from "../shared/json";
import { genericMessage, messageDraft, TOOL_INPUT_LIMIT } from "../shared/messages";
import { SessionBuilder } from "../shared/session";
import { cutUnits } from "../shared/text";
import type { ParseOptions, ParseResult } from "../types";

export function parseCodex(text: string, filePath: string, options?: ParseOptions): ParseResult {
  const session = new SessionBuilder("codex", filePath, "codex-", options);
  const skippedLines = readJsonLines(text, (value) => {
    if (isRecord(value)) readRecord(session, value);
  });
  return session.finish({ fallbackTitle: "Codex session", skippedLines });
}

function readRecord(session: SessionBuilder, record: JsonRecord): void {
  const time = session.seeTime(firstPresent(record, "timestamp", "ts"));
  const payloadValue = field(record, "payload");
  const payload = isRecord(payloadValue) ? payloadValue : record;
  const type = field(payload, "type");
  if (field(record, "type") === "session_meta" || type === "session_meta") {
    // The last session_meta decides, even with an empty folder.
    const folder = firstPresent(payload, "cwd", "working_directory") ?? firstPresent(record, "cwd");
    if (typeof folder === "string") session.cwd = folder;
    return;
  }
  if (type === "message" || type === "agent_message") {
    addMessage(session, payload, time);
  } else if (type === "function_call") {
    const name = field(payload, "name");
    const args = field(payload, "arguments");
    const toolInput = cutUnits(inputText(args), TOOL_INPUT_LIMIT);
    const toolName = typeof name === "string" ? name : "function_call";
    session.add(messageDraft({ role: "tool", text: "", timestamp: time, toolName, toolInput, codeBlocks: [] }));
  } else if (type === "reasoning") {
    const summary = field(payload, "summary");
    if (!Array.isArray(summary)) return;
    const thinking = summary.map((entry) => (isRecord(entry) && typeof entry.text === "string" ? entry.text : "")).join("\n");
    if (thinking.length > 0) {
      session.add(messageDraft({ role: "assistant", text: "", timestamp: time, thinking, codeBlocks: [] }));
    }
  } else {
    const draft = genericMessage(record, session.collector, session.nextId());
    if (draft) session.add(draft);
  }
}

function addMessage(session: SessionBuilder, payload: JsonRecord, time: string | undefined): void {
  const role = field(payload, "role") === "user" ? "user" : "assistant";
  const content = field(payload, "content");
  const fallback = field(payload, "message");
  const text = contentText(content) || (typeof fallback === "string" ? fallback : "");
  const { images, found } = session.collector.collectContent(content, session.nextId());
  if (text.length === 0 && found === 0) return;
  session.add(messageDraft({ role, text, timestamp: time, images }));
}
