// WorkBuddy and CodeBuddy share one log format: chat messages, function calls with their
// results, and reasoning records that wait for the reply they belong to.

import { appendParagraph, inputText, pendingThinking, thinkingDraft, toolDraft } from "../eventstream/drafts";
import { contentText } from "../shared/content";
import { field, firstPresent, isRecord, readJsonLines, type JsonRecord } from "../shared/json";
import { messageDraft } from "../shared/messages";
import { SessionBuilder } from "../shared/session";
import { isBlank } from "../shared/text";
import { cleanUserText } from "../shared/titles";
import type { ParseOptions, ParseResult } from "../types";

export function parseWorkBuddy(text: string, filePath: string, options?: ParseOptions): ParseResult {
  return parseBuddyLog(text, filePath, "workbuddy", "WorkBuddy session", options);
}

export function parseCodeBuddy(text: string, filePath: string, options?: ParseOptions): ParseResult {
  return parseBuddyLog(text, filePath, "codebuddy", "CodeBuddy session", options);
}

export function parseBuddyLog(
  text: string,
  filePath: string,
  agentId: string,
  fallbackTitle: string,
  options?: ParseOptions,
): ParseResult {
  const reader = new BuddyReader(new SessionBuilder(agentId, filePath, `${agentId}-`, options));
  const skippedLines = readJsonLines(text, (value) => {
    if (isRecord(value)) reader.read(value);
  });
  // Reasoning still pending at the end belongs to no reply and is dropped.
  return reader.session.finish({ fallbackTitle, skippedLines });
}

class BuddyReader {
  private reasoning = "";

  constructor(readonly session: SessionBuilder) {}

  read(record: JsonRecord): void {
    const time = this.session.seeTime(field(record, "timestamp"));
    this.session.seeFolder(field(record, "cwd"));
    const type = field(record, "type");
    if (type === "ai-title") {
      this.session.seeTitle(field(record, "aiTitle"));
    } else if (type === "reasoning") {
      this.addReasoning(field(record, "rawContent"));
    } else if (type === "function_call") {
      this.flushReasoning(time);
      this.session.add(toolDraft(time, nameOf(record), inputText(field(record, "arguments")), ""));
    } else if (type === "function_call_result") {
      const output = field(record, "output");
      const { images } = this.session.collector.collectContent(output, this.session.nextId());
      this.session.add(toolDraft(time, nameOf(record), "", contentText(output), images));
    } else if (type === "message") {
      this.addMessage(record, time);
    }
  }

  private addMessage(record: JsonRecord, time: string | undefined): void {
    const role = field(record, "role");
    if (role !== "user" && role !== "assistant") return;
    const content = firstPresent(record, "content", "text");
    const raw = contentText(content);
    const text = role === "user" ? cleanUserText(raw) : raw.trim();
    const { images, found } = this.session.collector.collectContent(content, this.session.nextId());
    if (role === "assistant") {
      if (text.length === 0 && this.reasoning.length === 0 && found === 0) return;
      this.session.add(messageDraft({ role, text, timestamp: time, thinking: pendingThinking(this.reasoning), images }));
      this.reasoning = "";
      return;
    }
    if (text.length === 0 && found === 0) return;
    // A new prompt means the pending reasoning answered nothing: it is discarded.
    this.reasoning = "";
    this.session.add(messageDraft({ role, text, timestamp: time, images }));
  }

  private addReasoning(rawContent: unknown): void {
    if (!Array.isArray(rawContent)) return;
    const pieces: string[] = [];
    for (const element of rawContent) {
      const text = isRecord(element) ? field(element, "text") : undefined;
      if (typeof text === "string" && text.length > 0) pieces.push(text);
    }
    if (pieces.length === 0) return;
    this.reasoning = appendParagraph(this.reasoning, pieces.join("\n\n"));
  }

  private flushReasoning(time: string | undefined): void {
    if (isBlank(this.reasoning)) return;
    this.session.add(thinkingDraft(time, this.reasoning));
    this.reasoning = "";
  }
}

function nameOf(record: JsonRecord): string {
  const name = field(record, "name");
  return typeof name === "string" ? name : "tool";
}
