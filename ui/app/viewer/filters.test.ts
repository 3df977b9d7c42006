import { describe, expect, it } from "vitest";
import type { ParsedMessage } from "../../parsers/index";
import { applyViewerFilters, messageVisibility, revealInSession, revealMessage } from "./filters";
import { parsedSession } from "../testSupport";

let serial = 0;
function message(fields: Partial<ParsedMessage>): ParsedMessage {
  serial += 1;
  return { id: `m-${serial}`, role: "assistant", text: "", codeBlocks: [], ...fields };
}

const IMAGE = [{ id: "i-0", status: "remote" as const }];

const toolResult = message({ role: "tool", toolName: "Bash", text: "ok" });
const callOnly = message({ toolName: "Bash", toolInput: '{"command":"ls"}' });
const callWithText = message({ text: "Listing files.", toolName: "Bash" });
const callWithThinking = message({ toolName: "Bash", thinking: "plan" });
const thinkingOnly = message({ thinking: "  pondering  " });
const thinkingWithText = message({ thinking: "pondering", text: "Answer." });
const thinkingWithImage = message({ thinking: "pondering", images: IMAGE });
const blankThinking = message({ thinking: "   " });
const prompt = message({ role: "user", text: "Fix it" });

const OFF = { hideTools: false, hideThinking: false };
const TOOLS = { hideTools: true, hideThinking: false };
const THINKING = { hideTools: false, hideThinking: true };
const BOTH = { hideTools: true, hideThinking: true };

describe("messageVisibility", () => {
  it.each([
    ["a tool result", toolResult, OFF, true, false],
    ["a tool result", toolResult, TOOLS, true, true],
    ["a call without text", callOnly, TOOLS, true, true],
    ["a call with text", callWithText, TOOLS, true, false],
    ["a call with thinking", callWithThinking, TOOLS, true, false],
    ["a call with thinking", callWithThinking, BOTH, true, true],
    ["thinking alone", thinkingOnly, THINKING, false, true],
    ["thinking alone", thinkingOnly, TOOLS, false, false],
    ["thinking with text", thinkingWithText, THINKING, false, false],
    ["thinking with an image", thinkingWithImage, THINKING, false, false],
    ["blank thinking", blankThinking, THINKING, false, false],
    ["a prompt", prompt, BOTH, false, false],
  ])("%s under %j", (_, subject, filters, toolContent, hidden) => {
    const verdict = messageVisibility(subject, filters);
    expect(verdict.hasToolContent).toBe(toolContent);
    expect(verdict.hidden).toBe(hidden);
  });

  it("reports what the message holds, trimming text and thinking", () => {
    expect(messageVisibility(message({ text: " \n ", thinking: " x ", images: IMAGE }), THINKING)).toEqual({
      hasText: false,
      hasImages: true,
      hasThinking: true,
      hasVisibleThinking: false,
      hasToolContent: false,
      hidden: false,
    });
  });
});

describe("applyViewerFilters", () => {
  const all = [prompt, callWithText, callOnly, toolResult, thinkingOnly, thinkingWithText, callWithThinking];

  it("keeps everything with both filters off", () => {
    expect(applyViewerFilters(all, OFF)).toEqual({ messages: all, hiddenToolMessages: 0, hiddenThinkingBlocks: 0 });
  });

  it("with conversation only, drops tool results and bare calls and counts them, keeping calls with text", () => {
    const result = applyViewerFilters(all, TOOLS);
    expect(result.messages).toEqual([prompt, callWithText, thinkingOnly, thinkingWithText, callWithThinking]);
    expect(result.hiddenToolMessages).toBe(2);
    expect(result.hiddenThinkingBlocks).toBe(0);
  });

  it("with thinking hidden, counts every thinking block, whether its card stays or goes", () => {
    const result = applyViewerFilters(all, THINKING);
    expect(result.messages).toEqual([prompt, callWithText, callOnly, toolResult, thinkingWithText, callWithThinking]);
    expect(result.hiddenThinkingBlocks).toBe(3);
    expect(result.hiddenToolMessages).toBe(0);
  });

  it("with both, a call whose only other content is thinking goes and counts in both", () => {
    const result = applyViewerFilters(all, BOTH);
    expect(result.messages).toEqual([prompt, callWithText, thinkingWithText]);
    expect(result.hiddenToolMessages).toBe(3);
    expect(result.hiddenThinkingBlocks).toBe(3);
  });

  it("does not count thinking that a tool result carries", () => {
    expect(applyViewerFilters([message({ role: "tool", thinking: "x", toolName: "T" })], THINKING).hiddenThinkingBlocks).toBe(0);
  });
});

describe("revealMessage", () => {
  it.each([
    ["a visible message", callWithText, TOOLS, TOOLS],
    ["a tool result", toolResult, BOTH, THINKING],
    ["a bare call", callOnly, BOTH, THINKING],
    ["a call hidden with its thinking", callWithThinking, BOTH, OFF],
    ["thinking alone", thinkingOnly, BOTH, TOOLS],
  ])("%s under %j", (_, subject, filters, expected) => {
    const relaxed = revealMessage(subject, filters);
    expect(relaxed).toEqual(expected);
    expect(messageVisibility(subject, relaxed).hidden).toBe(false);
  });

  it("returns the same filters when nothing hides the message", () => {
    expect(revealMessage(prompt, BOTH)).toBe(BOTH);
  });

  it("relaxes for a message of a session only when the session has it", () => {
    const session = parsedSession("/p.jsonl", { messages: [toolResult] });
    expect(revealInSession(session, toolResult.id, TOOLS)).toEqual(OFF);
    expect(revealInSession(session, "missing", TOOLS)).toBe(TOOLS);
    expect(revealInSession(session, null, TOOLS)).toBe(TOOLS);
    expect(revealInSession(undefined, toolResult.id, TOOLS)).toBe(TOOLS);
  });
});
