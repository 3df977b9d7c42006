// Claude Code session logs: one record per line; a message's content is a text or a list
// of blocks (text, thinking, tool_use, tool_result, image).

import { contentText } from "../shared/content";
import { compactJson, field, isRecord, readJsonLines, type JsonRecord } from "../shared/json";
import { genericMessage, messageDraft, TOOL_INPUT_LIMIT } from "../shared/messages";
import { emptyResult, SessionBuilder } from "../shared/session";
import { cutUnits, isBlank } from "../shared/text";
import { pickTitle, tagBlockRemover } from "../shared/titles";
import type { ParsedMessage, ParseOptions, ParseResult, Role } from "../types";

const FALLBACK_TITLE = "Claude Code session";

interface ClaudeLog {
  session: SessionBuilder;
  /** Tool results name their tool through the id that an earlier tool_use announced. */
  toolNames: Map<string, string>;
  /** Messages of records the CLI generated itself (`isMeta`): shown, never a title. */
  generated: Set<ParsedMessage>;
  sidechainRecords: boolean;
  mainRecords: boolean;
}

export function parseClaudeCode(text: string, filePath: string, options?: ParseOptions): ParseResult {
  const log: ClaudeLog = {
    session: new SessionBuilder("claude-code", filePath, "claude-", options),
    toolNames: new Map(),
    generated: new Set(),
    sidechainRecords: false,
    mainRecords: false,
  };
  const skippedLines = readJsonLines(text, (value) => {
    if (isRecord(value)) readRecord(log, value);
  });
  // A sub-agent's transcript (every conversation record on the side chain) belongs to the
  // session that started it, not to a session of its own.
  if (log.sidechainRecords && !log.mainRecords) return emptyResult(skippedLines);
  const session = log.session;
  session.title ??= claudeTitle(session.messages, log.generated);
  return session.finish({ fallbackTitle: FALLBACK_TITLE, skippedLines });
}

function readRecord(log: ClaudeLog, record: JsonRecord): void {
  const { session, toolNames } = log;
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
  // One record off the side chain shows the log is a session's own.
  if (!log.mainRecords) {
    if (field(record, "isSidechain") === true) log.sidechainRecords = true;
    else if (isRecord(message)) log.mainRecords = true;
  }
  let added: ParsedMessage | undefined;
  if (!isRecord(message)) {
    const draft = genericMessage(record, session.collector, session.nextId());
    if (draft) added = session.add(draft);
  } else {
    const role = field(message, "role");
    if (role !== "user" && role !== "assistant") return;
    added = readBlocks(session, toolNames, role, field(message, "content"), time);
  }
  if (added?.role === "user" && field(record, "isMeta") === true) log.generated.add(added);
}

/** Adds the record's tool messages and then its own message, which it returns. */
function readBlocks(
  session: SessionBuilder,
  toolNames: Map<string, string>,
  role: Role,
  content: unknown,
  time: string | undefined,
): ParsedMessage | undefined {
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
  if (text.length === 0 && thinking.length === 0 && found === 0) return undefined;
  return session.add(messageDraft({ role, text, timestamp: time, thinking: thinking || undefined, images }));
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

/** The CLI's wrappers of slash commands, local command output and IDE context. */
const CLI_BLOCK_TAGS: readonly string[] = Object.freeze([
  "command-name",
  "command-message",
  "command-args",
  "local-command-stdout",
  "local-command-caveat",
  "ide_selection",
  "ide_opened_file",
]);

const removeCliBlocks = tagBlockRemover(CLI_BLOCK_TAGS);

/**
 * The first prompt the person typed, read through the CLI's wrappers, else the first
 * reply that makes a title. Prompts are read one at a time: the first usually decides.
 */
function claudeTitle(messages: readonly ParsedMessage[], generated: ReadonlySet<ParsedMessage>): string {
  for (const message of messages) {
    if (message.role !== "user" || generated.has(message)) continue;
    const title = pickTitle([{ role: "user", text: typedText(message.text) }], "");
    if (title.length > 0) return title;
  }
  return pickTitle(messages.filter((message) => message.role === "assistant" && !generated.has(message)), FALLBACK_TITLE);
}

/**
 * What the person typed: a slash command's arguments, or the command itself without
 * them; otherwise the text without the CLI's blocks.
 */
function typedText(text: string): string {
  if (!text.includes("<")) return text;
  const command = tagText(text, "command-name");
  if (command !== undefined) {
    const args = tagText(text, "command-args");
    return args !== undefined && !isBlank(args) ? args : command;
  }
  return removeCliBlocks(text);
}

/** The text inside the first block of the tag, as the CLI writes it; none without one. */
function tagText(text: string, tag: string): string | undefined {
  const opening = `<${tag}>`;
  const start = text.indexOf(opening);
  if (start < 0) return undefined;
  const end = text.indexOf(`</${tag}>`, start + opening.length);
  return end < 0 ? undefined : text.slice(start + opening.length, end);
}
