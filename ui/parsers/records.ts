// Turning a parse result into the records the archive stores: the session summary for
// the page's list, and the CacheWrite with each message's search text.

import { cutUnits, toWellFormed } from "./shared/text";
import type {
  CachedMessage,
  CacheRecord,
  CacheSession,
  CacheWrite,
  LogFileEntry,
  ParsedMessage,
  ParsedSession,
  SessionSummary,
} from "./types";

/** Version of these parsers; a source cached under another version is parsed again. */
export const PARSER_VERSION = 3;
/** Units kept of a message's text and, separately, of its thinking. */
export const SEARCH_TEXT_LIMIT = 16000;
/** Units kept of the tool part (tool name and tool input). */
export const SEARCH_TOOL_LIMIT = 4000;

// Runs of Cc characters other than TAB, LF and CR: a run goes in one step, so a text
// made mostly of control characters is not rebuilt one character at a time.
// eslint-disable-next-line no-control-regex
const CONTROL_CHARS = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F-\u009F]+/g;

export function stripControlChars(text: string): string {
  return text.replace(CONTROL_CHARS, "");
}

/**
 * `cutUnits(stripControlChars(text), limit)`, stripping only the start of a long text.
 * The builders run on the page's thread, and a log can hold a message of tens of
 * megabytes of which the archive keeps 16,000 units. Stripping only removes characters,
 * so once a stripped head is longer than the limit, the rest cannot change the cut.
 */
function strippedHead(text: string, limit: number): string {
  for (let window = limit * 2; window < text.length; window *= 2) {
    const head = stripControlChars(text.slice(0, window));
    if (head.length > limit) return cutUnits(head, limit);
  }
  return cutUnits(stripControlChars(text), limit);
}

/** The one text per message that the archive indexes: text, thinking and tool part. */
export function buildSearchText(message: ParsedMessage): string {
  const parts: string[] = [];
  const text = strippedHead(message.text, SEARCH_TEXT_LIMIT);
  if (text.trim().length > 0) parts.push(text);
  if (message.thinking) {
    const thinking = strippedHead(message.thinking, SEARCH_TEXT_LIMIT);
    if (thinking.trim().length > 0) parts.push(thinking);
  }
  const tool = stripControlChars(`${message.toolName ?? ""}\n${message.toolInput ?? ""}`).trim();
  const toolPart = cutUnits(tool, SEARCH_TOOL_LIMIT);
  if (toolPart.length > 0) parts.push(toolPart);
  return parts.join("\n");
}

export interface SummaryOptions {
  sourceKey?: string;
  sourceStamp?: string;
  parserVersion?: number;
}

export function toSessionSummary(session: ParsedSession, options: SummaryOptions = {}): SessionSummary {
  const { messages, ...fields } = session;
  const summary: SessionSummary = {
    ...fields,
    codeBlockCount: messages.reduce((total, message) => total + message.codeBlocks.length, 0),
    sourceKey: options.sourceKey ?? session.filePath,
    parserVersion: options.parserVersion ?? PARSER_VERSION,
  };
  if (options.sourceStamp !== undefined) summary.sourceStamp = options.sourceStamp;
  return summary;
}

export function toCacheSession(summary: SessionSummary): CacheSession {
  return {
    sessionId: summary.id,
    agent: summary.agent,
    title: summary.title,
    project: summary.project,
    cwd: summary.cwd,
    startedAt: summary.startedAt,
    updatedAt: summary.updatedAt,
    messageCount: summary.messageCount,
    userMessageCount: summary.userMessageCount,
    codeBlockCount: summary.codeBlockCount,
    filePath: summary.filePath,
  };
}

/** The summary and the archive record of one parsed source (or of a failed one). */
export function buildCacheWrite(
  entry: LogFileEntry,
  session: ParsedSession | null | undefined,
  skippedLines: number,
  ok: boolean,
): CacheRecord {
  const summary = session
    ? toSessionSummary(session, { sourceKey: entry.path, sourceStamp: entry.stamp, parserVersion: PARSER_VERSION })
    : null;
  const messages: CachedMessage[] = (session?.messages ?? []).map((message, index) => ({
    messageId: toWellFormed(message.id),
    messageIndex: index,
    role: message.role,
    text: toWellFormed(buildSearchText(message)),
  }));
  const write: CacheWrite = {
    sourceKey: entry.path,
    sourceStamp: entry.stamp,
    parserVersion: PARSER_VERSION,
    ok,
    skippedLines,
    session: summary ? wellFormedSession(toCacheSession(summary)) : null,
    messages,
  };
  return { summary, write };
}

// The native reader refuses a string holding half a surrogate pair, and with it the whole
// batch; a log can carry one as a JSON escape, so the texts sent are made well formed.
function wellFormedSession(session: CacheSession): CacheSession {
  return {
    ...session,
    sessionId: toWellFormed(session.sessionId),
    title: toWellFormed(session.title),
    project: toWellFormed(session.project),
    cwd: toWellFormed(session.cwd),
    startedAt: toWellFormed(session.startedAt),
    updatedAt: toWellFormed(session.updatedAt),
    filePath: toWellFormed(session.filePath),
  };
}
