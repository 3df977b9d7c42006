// The viewer's two filters, "Conversation only" (hideTools) and "Hide thinking": which
// messages they hide, what they count, and how to relax them so a chosen message shows.
import type { ParsedMessage, ParsedSession } from "../../parsers/index";
import type { ViewerFilters } from "../prefs";

export type { ViewerFilters };

export const NO_FILTERS: Readonly<ViewerFilters> = { hideTools: false, hideThinking: false };

export interface MessageVisibility {
  hasText: boolean;
  hasImages: boolean;
  hasThinking: boolean;
  hasVisibleThinking: boolean;
  hasToolContent: boolean;
  hidden: boolean;
}

export function messageVisibility(message: ParsedMessage, filters: ViewerFilters = NO_FILTERS): MessageVisibility {
  const hasText = message.text.trim() !== "";
  const hasImages = (message.images?.length ?? 0) > 0;
  const hasThinking = (message.thinking ?? "").trim() !== "";
  const hasVisibleThinking = hasThinking && !filters.hideThinking;
  let hasToolContent: boolean;
  let hidden: boolean;
  if (message.role === "tool") {
    hasToolContent = true;
    hidden = filters.hideTools;
  } else if (message.toolName) {
    // A call with something else to show stays: only the tool part is hidden.
    hasToolContent = true;
    hidden = filters.hideTools && !hasText && !hasImages && !hasVisibleThinking;
  } else {
    hasToolContent = false;
    hidden = filters.hideThinking && hasThinking && !hasText && !hasImages;
  }
  return { hasText, hasImages, hasThinking, hasVisibleThinking, hasToolContent, hidden };
}

export interface FilteredMessages {
  messages: ParsedMessage[];
  hiddenToolMessages: number;
  hiddenThinkingBlocks: number;
}

export function applyViewerFilters(messages: readonly ParsedMessage[], filters: ViewerFilters): FilteredMessages {
  const visible: ParsedMessage[] = [];
  let hiddenToolMessages = 0;
  let hiddenThinkingBlocks = 0;
  for (const message of messages) {
    const verdict = messageVisibility(message, filters);
    if (verdict.hidden && filters.hideTools && verdict.hasToolContent) hiddenToolMessages += 1;
    // A thinking block counts whether its card stays or goes: it is hidden either way.
    if (filters.hideThinking && message.role !== "tool" && verdict.hasThinking) hiddenThinkingBlocks += 1;
    if (!verdict.hidden) visible.push(message);
  }
  return { messages: visible, hiddenToolMessages, hiddenThinkingBlocks };
}

/** The filters with whatever hides `message` turned off; the same object when nothing does. */
export function revealMessage(message: ParsedMessage, filters: ViewerFilters): ViewerFilters {
  const verdict = messageVisibility(message, filters);
  if (!verdict.hidden) return filters;
  if (message.role === "tool") return { ...filters, hideTools: false };
  return {
    hideTools: filters.hideTools && !message.toolName,
    hideThinking: filters.hideThinking && !verdict.hasThinking,
  };
}

/** `revealMessage` for the message of `session` with id `messageId`, when there is one. */
export function revealInSession(session: ParsedSession | undefined, messageId: string | null, filters: ViewerFilters): ViewerFilters {
  if (!session || !messageId) return filters;
  const message = session.messages.find((candidate) => candidate.id === messageId);
  return message ? revealMessage(message, filters) : filters;
}
