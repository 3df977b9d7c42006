// Message shapes that the event-stream readers build in several places: tool calls and
// results, thinking that no reply took, and texts assembled from pieces.

import { messageDraft, TOOL_INPUT_LIMIT, TOOL_OUTPUT_LIMIT } from "../shared/messages";
import { compactJson } from "../shared/json";
import { cutUnits } from "../shared/text";
import type { ImageEntry, MessageDraft } from "../types";

/** A tool message: the output cut to the tool output limit, the input (when any) to the input limit. */
export function toolDraft(
  time: string | undefined,
  toolName: string,
  input: string,
  output: string,
  images?: ImageEntry[],
): MessageDraft {
  return messageDraft({
    role: "tool",
    text: cutUnits(output, TOOL_OUTPUT_LIMIT),
    timestamp: time,
    toolName,
    toolInput: input.length > 0 ? cutUnits(input, TOOL_INPUT_LIMIT) : undefined,
    images,
    codeBlocks: [],
  });
}

/** An assistant message that carries only reasoning. */
export function thinkingDraft(time: string | undefined, reasoning: string): MessageDraft {
  return messageDraft({
    role: "assistant",
    text: "",
    timestamp: time,
    thinking: cutUnits(reasoning, TOOL_OUTPUT_LIMIT),
    codeBlocks: [],
  });
}

/** Accumulated reasoning as a message's thinking: cut, or left out when there is none. */
export function pendingThinking(reasoning: string): string | undefined {
  return reasoning.length > 0 ? cutUnits(reasoning, TOOL_OUTPUT_LIMIT) : undefined;
}

/** The piece after a blank line, or alone when the text is still empty. */
export function appendParagraph(text: string, piece: string): string {
  return text.length > 0 ? `${text}\n\n${piece}` : piece;
}

/** A tool input as the log gives it when it is a text, else its compact JSON text. */
export function inputText(value: unknown): string {
  return typeof value === "string" ? value : compactJson(value);
}
