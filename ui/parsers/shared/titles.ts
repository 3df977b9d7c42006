// Cleaning user prompts and choosing a session's title from its messages.

import type { ParsedMessage } from "../types";
import { collapseWhiteSpace, cutUnits, isBlank } from "./text";

/** Tags whose whole blocks are machinery, not what the user typed. */
export const WRAPPER_BLOCK_TAGS: readonly string[] = Object.freeze([
  "environment_context",
  "user_instructions",
  "skills_instructions",
  "INSTRUCTIONS",
  "SYSTEM_INSTRUCTIONS",
  "local-commands",
  "system-reminder",
]);

/** User texts never taken as a title, compared after `titleCandidate`. */
export const IGNORED_FIRST_PROMPTS: readonly string[] = Object.freeze([
  "[Request interrupted by user]",
  "[Request interrupted by user for tool use]",
  "Continue from where you left off.",
  "continue",
  "/clear",
  "/compact",
]);

export const TITLE_MIN_UNITS = 8;
export const TITLE_MAX_UNITS = 80;
const TITLE_CLIPPED_UNITS = 77;
const ELLIPSIS = "\u2026";

const USER_QUERY_TAG = /<\/?user_query\b[^<>]*>/gi;
const CAVEAT_PARAGRAPH = /^caveat: the messages below were generated[\s\S]*?(?=\n\n|$)/i;

/**
 * A function that replaces every block of the given tags (any letter case), from its
 * opening tag to the nearest closing tag of the same name, by one space.
 */
export function tagBlockRemover(tags: readonly string[]): (text: string) => string {
  // Tag attributes stop at the next "<" as well as at ">": a tag never holds one, and it
  // keeps every attempt from scanning the rest of a long text that has no ">" at all.
  const opening = new RegExp(`<(${tags.map(escapeRegExp).join("|")})\\b[^<>]*>`, "gi");
  const closings = new Map(tags.map((tag) => [tag.toLowerCase(), new RegExp(`</${escapeRegExp(tag)}\\s*>`, "gi")]));
  return (text) => removeTagBlocks(text, new RegExp(opening), closings);
}

const removeWrapperBlocks = tagBlockRemover(WRAPPER_BLOCK_TAGS);

/** Removes wrapper blocks, `user_query` tags and a leading caveat paragraph, each by a space. */
export function stripWrapperBlocks(text: string): string {
  if (!text.includes("<") && !/^caveat/i.test(text)) return text;
  return removeWrapperBlocks(text).replace(USER_QUERY_TAG, " ").replace(CAVEAT_PARAGRAPH, " ");
}

/**
 * Once a tag is found without a closing tag after it, its later openings cannot close
 * either and are not searched again, so a text full of unclosed tags is read in one pass
 * instead of once per tag.
 */
function removeTagBlocks(text: string, opening: RegExp, closings: ReadonlyMap<string, RegExp>): string {
  const unclosed = new Set<string>();
  let result = "";
  let copied = 0;
  for (let match = opening.exec(text); match !== null; match = opening.exec(text)) {
    const name = (match[1] ?? "").toLowerCase();
    const closing = closings.get(name);
    if (closing === undefined || unclosed.has(name)) continue;
    closing.lastIndex = opening.lastIndex;
    if (closing.exec(text) === null) {
      unclosed.add(name);
      continue;
    }
    result += `${text.slice(copied, match.index)} `;
    copied = closing.lastIndex;
    opening.lastIndex = copied;
  }
  return copied === 0 ? text : result + text.slice(copied);
}

export function cleanUserText(text: string): string {
  return stripWrapperBlocks(text).trim();
}

export function titleCandidate(text: string): string {
  return collapseWhiteSpace(stripWrapperBlocks(text));
}

/** The text on one line, at most 80 units (77 and an ellipsis when longer), or the fallback. */
export function clipTitle(text: string, fallbackTitle: string): string {
  const title = collapseWhiteSpace(text);
  if (title.length === 0) return fallbackTitle;
  if (title.length > TITLE_MAX_UNITS) return cutUnits(title, TITLE_CLIPPED_UNITS) + ELLIPSIS;
  return title;
}

/** The first meaningful user prompt, else the first long enough assistant text, else the fallback. */
export function pickTitle(messages: readonly Pick<ParsedMessage, "role" | "text">[], fallbackTitle: string): string {
  for (const message of messages) {
    if (message.role !== "user" || isBlank(message.text)) continue;
    const candidate = titleCandidateHead(message.text);
    if (candidate.length >= TITLE_MIN_UNITS && !IGNORED_FIRST_PROMPTS.includes(candidate)) {
      return clipTitle(candidate, fallbackTitle);
    }
  }
  for (const message of messages) {
    if (message.role !== "assistant" || isBlank(message.text)) continue;
    const candidate = titleCandidateHead(message.text);
    if (candidate.length >= TITLE_MIN_UNITS) return clipTitle(candidate, fallbackTitle);
  }
  return fallbackTitle;
}

const HEAD_WINDOW_UNITS = 4096;

/**
 * The start of `titleCandidate`, enough to decide and clip a title. Collapsing the white
 * space of a whole multi-megabyte prompt takes seconds; once the collapsed head of a
 * window is longer than a title can be, more text cannot change the clipped title.
 */
function titleCandidateHead(text: string): string {
  const stripped = stripWrapperBlocks(text);
  for (let window = HEAD_WINDOW_UNITS; window < stripped.length; window *= 2) {
    const head = collapseWhiteSpace(stripped.slice(0, window));
    if (head.length > TITLE_MAX_UNITS + 1) return head;
  }
  return collapseWhiteSpace(stripped);
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\-]/g, "\\$&");
}
