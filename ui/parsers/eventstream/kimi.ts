// Kimi Code context logs: prompts, appended agent messages and loop events. A reply
// arrives in pieces (streamed content parts) and is only complete when the next prompt or
// tool call begins, or the log ends.

import { contentText } from "../shared/content";
import { field, firstPresent, isRecord, isTruthy, readJsonLines, textOf, type JsonRecord } from "../shared/json";
import { messageDraft } from "../shared/messages";
import { SessionBuilder } from "../shared/session";
import { isBlank } from "../shared/text";
import { cleanUserText } from "../shared/titles";
import type { ParseOptions, ParseResult } from "../types";
import { appendParagraph, inputText, pendingThinking, toolDraft } from "./drafts";

export function parseKimi(text: string, filePath: string, options?: ParseOptions): ParseResult {
  const reader = new KimiReader(new SessionBuilder("kimi", filePath, "kimi-", options));
  const skippedLines = readJsonLines(text, (value) => {
    if (isRecord(value)) reader.read(value);
  });
  reader.flushReply(reader.lastTime);
  return reader.session.finish({ fallbackTitle: "Kimi Code session", skippedLines });
}

class KimiReader {
  lastTime: string | undefined;
  private reply = "";
  private reasoning = "";
  /** A result names no tool: it answers the call with its `toolCallId`. */
  private readonly callNames = new Map<string, string>();

  constructor(readonly session: SessionBuilder) {}

  read(record: JsonRecord): void {
    const time = this.session.seeTime(field(record, "time")) ?? this.session.seeTime(field(record, "timestamp"));
    if (time !== undefined) this.lastTime = time;
    const type = field(record, "type");
    if (type === "config.update") {
      this.session.seeFolder(field(record, "cwd"));
    } else if (type === "turn.prompt" || type === "turn.steer") {
      this.flushReply(time);
      this.addPrompt(record, time);
    } else if (type === "agent.message.appended") {
      this.appendMessage(record);
    } else if (type === "context.append_loop_event") {
      const event = field(record, "event");
      if (isRecord(event)) this.readLoopEvent(event, time);
    }
  }

  /** Adds the reply assembled so far, with its reasoning, and starts a new one. */
  flushReply(time: string | undefined): void {
    if (isBlank(this.reply) && isBlank(this.reasoning)) return;
    const thinking = pendingThinking(this.reasoning);
    this.session.add(messageDraft({ role: "assistant", text: this.reply.trim(), timestamp: time, thinking }));
    this.reply = "";
    this.reasoning = "";
  }

  private addPrompt(record: JsonRecord, time: string | undefined): void {
    const content = firstPresent(record, "input", "content");
    const text = cleanUserText(contentText(content));
    const { images, found } = this.session.collector.collectContent(content, this.session.nextId());
    if (text.length === 0 && found === 0) return;
    this.session.add(messageDraft({ role: "user", text, timestamp: time, images }));
  }

  private appendMessage(record: JsonRecord): void {
    const nested = field(record, "message");
    const message = isRecord(nested) ? nested : record;
    if ((textOf(field(message, "role")) ?? "assistant") === "user") return;
    const content = firstPresent(message, "content", "text");
    const text = contentText(content);
    if (!isBlank(text)) this.reply = appendParagraph(this.reply, text);
    if (Array.isArray(content)) {
      for (const part of content) {
        const think = isRecord(part) ? thinkText(part) : undefined;
        if (think !== undefined) this.reasoning = appendParagraph(this.reasoning, think);
      }
    }
    const reasoning = firstPresent(message, "reasoning", "thinking");
    if (!isTruthy(reasoning)) return;
    const thinking = contentText(reasoning);
    if (thinking.length > 0) this.reasoning = appendParagraph(this.reasoning, thinking);
  }

  private readLoopEvent(event: JsonRecord, time: string | undefined): void {
    const type = field(event, "type");
    const name = textOf(field(event, "name"));
    if (type === "content.part") {
      this.appendPart(event);
    } else if (type === "tool.call") {
      this.flushReply(time);
      const input = inputText(firstPresent(event, "args", "arguments", "input"));
      const id = textOf(field(event, "toolCallId")) ?? textOf(field(event, "id"));
      if (id !== undefined && name !== undefined) this.callNames.set(id, name);
      this.session.add(toolDraft(time, name ?? "tool", input, ""));
    } else if (type === "tool.result") {
      // A result does not end the reply: the model's text may still be streaming.
      const nested = field(event, "result");
      const result = isRecord(nested) ? nested : event;
      const output = contentText(firstPresent(result, "output") ?? firstPresent(result, "content") ?? nested);
      const id = textOf(field(event, "toolCallId"));
      const callName = id !== undefined ? this.callNames.get(id) : undefined;
      this.session.add(toolDraft(time, name ?? callName ?? "tool", "", output));
    }
  }

  /** Streamed parts are pieces of one text: reply pieces join with no separator. */
  private appendPart(event: JsonRecord): void {
    const nested = field(event, "part");
    const part = isRecord(nested) ? nested : event;
    const think = thinkText(part);
    if (think !== undefined) {
      // Think parts stream like reply parts: pieces of one reasoning text.
      this.reasoning += think;
      return;
    }
    const text = contentText(firstPresent(part, "text", "content"));
    if (text.length === 0) return;
    const type = field(part, "type");
    if (type === "thinking" || type === "reasoning") {
      this.reasoning = appendParagraph(this.reasoning, text);
    } else {
      this.reply += text;
    }
  }
}

/** The reasoning of a `think` content part; none for any other part or an empty one. */
function thinkText(part: JsonRecord): string | undefined {
  if (field(part, "type") !== "think") return undefined;
  const think = textOf(field(part, "think"));
  return think !== undefined && think.length > 0 ? think : undefined;
}
