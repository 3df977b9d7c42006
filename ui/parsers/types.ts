// The common model every agent parser produces, and the records built from it for the
// archive. Plain data only: these values cross the worker boundary by structured clone
// and the native bridge as JSON, so nothing here carries behaviour.

/** Agent ids, in the interface's display order. */
export type AgentId =
  | "claude-code"
  | "codex"
  | "cursor"
  | "antigravity"
  | "workbuddy"
  | "opencode"
  | "openclaw"
  | "dsh"
  | "codebuddy"
  | "kimi"
  | "gemini"
  | "copilot";

export type Role = "user" | "assistant" | "tool" | "system";

/** "none" counts images without keeping them; "embedded" checks and keeps them as data URLs. */
export type MediaMode = "none" | "embedded";

export interface ParseOptions {
  media?: MediaMode;
}

export interface CodeBlock {
  lang: string;
  code: string;
}

export type ImageStatus = "embedded" | "remote" | "local" | "unsupported" | "too-large" | "limit";

export type ImageMime = "image/png" | "image/jpeg" | "image/gif" | "image/webp";

/** One image of a message: kept as a data URL ("embedded") or a placeholder with its status. */
export interface ImageEntry {
  id: string;
  status: ImageStatus;
  mime?: ImageMime;
  dataUrl?: string;
  byteLength?: number;
  alt?: string;
}

export interface ParsedMessage {
  id: string;
  role: Role;
  text: string;
  timestamp?: string;
  thinking?: string;
  toolName?: string;
  toolInput?: string;
  /** Left out entirely when the message has no image. */
  images?: ImageEntry[];
  codeBlocks: CodeBlock[];
}

/** A message before the parser has numbered it (its `id`, when present, is a placeholder). */
export type MessageDraft = Omit<ParsedMessage, "id"> & { id?: string };

/** What a parsed session, its summary and the archive's session row all say about a session. */
interface SessionFields {
  agent: string;
  title: string;
  project: string;
  cwd: string;
  startedAt: string;
  updatedAt: string;
  messageCount: number;
  userMessageCount: number;
  filePath: string;
}

export interface ParsedSession extends SessionFields {
  id: string;
  messages: ParsedMessage[];
}

export interface ParseWarning {
  filePath: string;
  line: number;
  reason: string;
}

export interface ParseResult {
  session: ParsedSession | null;
  warnings: ParseWarning[];
  skippedLines: number;
  /** Asked for with `cacheFor`: the source's summary and archive record, given in place of the session. */
  cacheRecord?: CacheRecord;
}

/** One parser entry of the agent table. Options may be absent (media "none"). */
export type AgentParser = (text: string, filePath: string, options?: ParseOptions) => ParseResult;

/** The agent table's row: how every view names, colours and draws an agent. */
export interface AgentInfo {
  label: string;
  short: string;
  color: string;
  iconColor?: string;
  glyph: string;
}

// ---------------------------------------------------------------------------------------
// Worker protocol

/** What the page's parser pool posts to a worker. */
export interface ParseRequest {
  id: number;
  agent: string;
  text: string;
  filePath: string;
  options?: ParseOptions;
  /** The listed source whose summary and archive record the worker builds and sends back instead of the session. */
  cacheFor?: LogFileEntry;
}

/** What a worker posts back: the request's id with either a result or an error text. */
export interface ParseReply {
  id: number;
  result?: ParseResult;
  error?: string;
}

export type ParseResponse = ParseReply;

// ---------------------------------------------------------------------------------------
// Records for the session list and the archive

/** One listed source, as the native side reports it. */
export interface LogFileEntry {
  agent: string;
  path: string;
  stamp: string;
  witness?: unknown;
}

/** The fields the session list's summary and the archive's session row share. */
interface SessionSummaryFields extends SessionFields {
  codeBlockCount: number;
}

export interface SessionSummary extends SessionSummaryFields {
  sourceKey: string;
  id: string;
  sourceStamp?: string;
  parserVersion: number;
}

export interface CacheSession extends SessionSummaryFields {
  sessionId: string;
}

export interface CachedMessage {
  messageId: string;
  messageIndex: number;
  role: string;
  text: string;
}

export interface CacheWrite {
  sourceKey: string;
  sourceStamp: string;
  parserVersion: number;
  ok: boolean;
  skippedLines: number;
  session: CacheSession | null;
  messages: CachedMessage[];
}

/** One parsed source's entry for the session list and its record for the archive. */
export interface CacheRecord {
  summary: SessionSummary | null;
  write: CacheWrite;
}
