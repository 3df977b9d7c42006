// Codex rollout logs: records wrap their content in a `payload`; the session_meta record
// names the working folder.
//
// A rollout writes most turns twice: the model's `response_item` and the CLI's `event_msg`
// with the same text beside it. The two forms of one turn are paired, so each is shown
// once, while a text that a person really wrote twice stays twice. Tool outputs name their
// call only by `call_id`; they are put on that call's message.

import { inputText, toolDraft } from "../eventstream/drafts";
import { contentText } from "../shared/content";
import { field, firstPresent, isPlainObject, isRecord, readJsonLines, textOf, type JsonRecord } from "../shared/json";
import { genericMessage, messageDraft, TOOL_INPUT_LIMIT, TOOL_OUTPUT_LIMIT } from "../shared/messages";
import { SessionBuilder } from "../shared/session";
import { cutUnits, isBlank } from "../shared/text";
import { pickTitle, stripWrapperBlocks } from "../shared/titles";
import type { ParsedMessage, ParseOptions, ParseResult, Role } from "../types";

const FALLBACK_TITLE = "Codex session";

/** Which of the two forms a turn's text came in. */
type TurnForm = "response" | "event";

interface RolloutState {
  session: SessionBuilder;
  /** The last prompt or reply added, with its form, while it may still meet its twin. */
  lastTurn: { message: ParsedMessage; form: TurnForm } | undefined;
  /** Tool call messages by their `call_id`, for the outputs that answer them. */
  calls: Map<string, ParsedMessage>;
  /** Whether a user message was only the project instructions the CLI sends. */
  sawInstructions: boolean;
}

export function parseCodex(text: string, filePath: string, options?: ParseOptions): ParseResult {
  const session = new SessionBuilder("codex", filePath, "codex-", options);
  const state: RolloutState = { session, lastTurn: undefined, calls: new Map(), sawInstructions: false };
  const skippedLines = readJsonLines(text, (value) => {
    if (isRecord(value)) readRecord(state, value);
  });
  // The CLI sends the project's instructions as a user message ahead of the first prompt;
  // it is context, not what the person asked.
  if (state.sawInstructions) {
    session.title = pickTitle(session.messages.filter((message) => !isInstructions(message)), FALLBACK_TITLE);
  }
  return session.finish({ fallbackTitle: FALLBACK_TITLE, skippedLines });
}

function readRecord(state: RolloutState, record: JsonRecord): void {
  const session = state.session;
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
  switch (type) {
    case "message":
      addTurn(state, payload, time, "response", turnRole(field(payload, "role")));
      break;
    case "agent_message":
      addTurn(state, payload, time, "event", turnRole(field(payload, "role")));
      break;
    case "user_message":
      addTurn(state, payload, time, "event", "user");
      break;
    case "function_call":
      addCall(state, payload, time, textOf(field(payload, "name")) ?? "function_call", field(payload, "arguments"));
      break;
    case "custom_tool_call":
      addCall(state, payload, time, textOf(field(payload, "name")) ?? "custom_tool_call", field(payload, "input"));
      break;
    case "function_call_output":
    case "custom_tool_call_output":
      if (!addOutput(state, payload, time, type)) addGeneric(session, record);
      break;
    case "web_search_call":
      addWebSearch(state, payload, time);
      break;
    case "reasoning":
      addReasoning(session, payload, time);
      break;
    default:
      addGeneric(session, record);
  }
}

function addGeneric(session: SessionBuilder, record: JsonRecord): void {
  const draft = genericMessage(record, session.collector, session.nextId());
  if (draft) session.add(draft);
}

/** Developer and system texts are the CLI's instructions to the model, not its replies. */
function turnRole(role: unknown): Role {
  if (role === "user") return "user";
  return role === "developer" || role === "system" ? "system" : "assistant";
}

function addTurn(state: RolloutState, payload: JsonRecord, time: string | undefined, form: TurnForm, role: Role): void {
  const session = state.session;
  const content = field(payload, "content");
  const fallback = field(payload, "message");
  const text = contentText(content) || (typeof fallback === "string" ? fallback : "");
  const twin = role === "system" ? undefined : takeTwin(state, form, role, text);
  if (twin !== undefined) {
    // The response form carries the images; the event form never does.
    const { images } = session.collector.collectContent(content, twin.id);
    if (images.length > 0 && twin.images === undefined) twin.images = images;
    return;
  }
  const { images, found } = session.collector.collectContent(content, session.nextId());
  if (text.length === 0 && found === 0) return;
  const message = session.add(messageDraft({ role, text, timestamp: time, images }));
  state.lastTurn = role === "system" ? undefined : { message, form };
  if (role === "user" && isInstructions(message)) state.sawInstructions = true;
}

/**
 * The message just added in the other form with the same role and text, if any; it is
 * then taken, so a third equal text starts a turn of its own.
 */
function takeTwin(state: RolloutState, form: TurnForm, role: Role, text: string): ParsedMessage | undefined {
  const last = state.lastTurn;
  const messages = state.session.messages;
  if (last === undefined || last.form === form || messages[messages.length - 1] !== last.message) return undefined;
  if (text.length === 0 || last.message.role !== role || last.message.text !== text) return undefined;
  state.lastTurn = undefined;
  return last.message;
}

function addCall(state: RolloutState, payload: JsonRecord, time: string | undefined, toolName: string, input: unknown): void {
  const toolInput = cutUnits(inputText(input), TOOL_INPUT_LIMIT);
  const message = state.session.add(messageDraft({ role: "tool", text: "", timestamp: time, toolName, toolInput, codeBlocks: [] }));
  const callId = field(payload, "call_id");
  if (typeof callId === "string") state.calls.set(callId, message);
}

/**
 * Puts a call's output on the call's message. An output that names no call is not one of
 * the call outputs read here (false: the caller reads it as any other record).
 */
function addOutput(state: RolloutState, payload: JsonRecord, time: string | undefined, type: string): boolean {
  const callId = field(payload, "call_id");
  if (typeof callId !== "string") return false;
  const output = outputText(field(payload, "output"));
  if (output === undefined || output.length === 0) return true;
  const call = state.calls.get(callId);
  if (call !== undefined && call.text.length === 0) {
    call.text = cutUnits(output, TOOL_OUTPUT_LIMIT);
  } else {
    // The call is not in the file (or not yet), or this is its second output.
    state.session.add(toolDraft(time, call?.toolName ?? type, "", output));
  }
  return true;
}

/** A tool output: a text, which some tools write as JSON holding the `output` text. */
function outputText(value: unknown): string | undefined {
  if (typeof value !== "string") return undefined;
  if (value.charCodeAt(0) !== 0x7b /* { */) return value;
  try {
    const parsed: unknown = JSON.parse(value);
    const inner = isPlainObject(parsed) ? field(parsed, "output") : undefined;
    return typeof inner === "string" ? inner : value;
  } catch {
    return value;
  }
}

function addWebSearch(state: RolloutState, payload: JsonRecord, time: string | undefined): void {
  const action = field(payload, "action");
  const query = isRecord(action) ? field(action, "query") : undefined;
  if (typeof query !== "string" || query.length === 0) return;
  state.session.add(toolDraft(time, "web_search", query, ""));
}

function addReasoning(session: SessionBuilder, payload: JsonRecord, time: string | undefined): void {
  const summary = field(payload, "summary");
  if (!Array.isArray(summary)) return;
  const thinking = summary.map((entry) => (isRecord(entry) && typeof entry.text === "string" ? entry.text : "")).join("\n");
  if (thinking.length > 0) {
    session.add(messageDraft({ role: "assistant", text: "", timestamp: time, thinking, codeBlocks: [] }));
  }
}

const AGENTS_HEADING = "# AGENTS.md instructions for ";
const INSTRUCTIONS_TAG = /<INSTRUCTIONS\b/i;

/**
 * A user message that is only the project instructions the CLI sends: the AGENTS.md
 * heading line, then its `INSTRUCTIONS` block and nothing but other wrapper blocks. (A
 * message of wrapper blocks alone, such as `environment_context`, is never a title.)
 */
function isInstructions(message: ParsedMessage): boolean {
  if (message.role !== "user") return false;
  const text = message.text.trimStart();
  const headingEnd = text.indexOf("\n");
  if (!text.startsWith(AGENTS_HEADING) || headingEnd < 0) return false;
  const body = text.slice(headingEnd + 1);
  return INSTRUCTIONS_TAG.test(body) && isBlank(stripWrapperBlocks(body));
}
