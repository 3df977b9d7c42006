import type { ImageCollector } from "../images";
import type { CodeBlock, ImageEntry, MessageDraft, Role } from "../types";
import { extractCodeBlocks } from "./code-blocks";
import { contentText } from "./content";
import { field, firstPresent, isRecord, isTruthy } from "./json";
import { normalizeTimestamp } from "./timestamp";

/** Every `toolInput` is cut to this many UTF-16 units. */
export const TOOL_INPUT_LIMIT = 2000;
/** Tool result texts and accumulated reasoning of the parsers that cut them. */
export const TOOL_OUTPUT_LIMIT = 20000;

export interface DraftFields {
  role: Role;
  text: string;
  timestamp?: string | undefined;
  thinking?: string | undefined;
  toolName?: string | undefined;
  toolInput?: string | undefined;
  images?: ImageEntry[] | undefined;
  /** The text's code blocks when left out; tool and thinking-only messages pass []. */
  codeBlocks?: CodeBlock[] | undefined;
}

/**
 * A message in the model's key order, with absent optional fields left out (an empty
 * image list included), so results compare equal after a structured clone.
 */
export function messageDraft(fields: DraftFields): MessageDraft {
  // `id` is reserved first and set when the parser numbers the message.
  const draft = { id: "", role: fields.role, text: fields.text } as MessageDraft;
  if (fields.timestamp !== undefined) draft.timestamp = fields.timestamp;
  if (fields.thinking !== undefined) draft.thinking = fields.thinking;
  if (fields.toolName !== undefined) draft.toolName = fields.toolName;
  if (fields.toolInput !== undefined) draft.toolInput = fields.toolInput;
  if (fields.images !== undefined && fields.images.length > 0) draft.images = fields.images;
  draft.codeBlocks = fields.codeBlocks ?? extractCodeBlocks(fields.text);
  return draft;
}

const GENERIC_ROLES: Readonly<Record<string, Role>> = Object.freeze({
  user: "user",
  human: "user",
  assistant: "assistant",
  ai: "assistant",
  model: "assistant",
  tool: "tool",
  system: "system",
});

/** The role a loosely written role text stands for, among the generic spellings. */
export function genericRole(value: unknown): Role | undefined {
  if (typeof value !== "string") return undefined;
  const key = value.toLowerCase();
  return Object.prototype.hasOwnProperty.call(GENERIC_ROLES, key) ? GENERIC_ROLES[key] : undefined;
}

/**
 * The fallback for records a parser does not know: any record that looks like a chat
 * message (a known role with text, tool calls or images). The caller numbers it with the
 * id it passed as the image prefix.
 */
export function genericMessage(record: unknown, collector: ImageCollector, idPrefix: string): MessageDraft | undefined {
  if (!isRecord(record)) return undefined;
  const nested = field(record, "message");
  const source = isRecord(nested) ? nested : record;
  const role = genericRole(field(source, "role"));
  if (role === undefined) return undefined;
  const content = firstPresent(source, "content", "text") ?? firstPresent(record, "text");
  const text = contentText(content);
  const { images, found } = collector.collectContent(content, idPrefix);
  const hasToolCall = isTruthy(field(source, "tool_calls")) || isTruthy(field(source, "toolCall"));
  if (text.length === 0 && !hasToolCall && found === 0) return undefined;
  const timestamp = normalizeTimestamp(
    firstPresent(source, "timestamp", "created_at") ?? firstPresent(record, "timestamp"),
  );
  return messageDraft({ role, text, timestamp, images });
}
