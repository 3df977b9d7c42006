// DeepSeek Harness event logs: one event per line. A reply is one assistant event whose
// parts mix reasoning, tool calls and text; reasoning waits for the reply it belongs to,
// and a log written by a delegated sub-agent is not a session of its own.

import { contentText } from "../shared/content";
import { field, firstPresent, isRecord, readJsonLines, textOf, type JsonRecord } from "../shared/json";
import { messageDraft } from "../shared/messages";
import { emptyResult, SessionBuilder } from "../shared/session";
import { isBlank } from "../shared/text";
import { cleanUserText } from "../shared/titles";
import type { ParseOptions, ParseResult } from "../types";
import { appendParagraph, inputText, pendingThinking, thinkingDraft, toolDraft } from "./drafts";

export function parseDsh(text: string, filePath: string, options?: ParseOptions): ParseResult {
  const reader = new DshReader(new SessionBuilder("dsh", filePath, "dsh-", options));
  const skippedLines = readJsonLines(text, (value) => {
    if (isRecord(value)) reader.read(value);
  });
  if (reader.delegated) return emptyResult(skippedLines);
  // Reasoning still pending at the end belongs to no reply and is dropped.
  return reader.session.finish({ fallbackTitle: "DeepSeek Harness session", skippedLines });
}

class DshReader {
  delegated = false;
  private reasoning = "";

  constructor(readonly session: SessionBuilder) {}

  read(record: JsonRecord): void {
    const nested = field(record, "data");
    const data = isRecord(nested) ? nested : record;
    const time = this.seeTime(record, data);
    if (this.delegated || isSuperseded(record)) return;
    const type = field(record, "type");
    if (type === "session") {
      this.session.seeFolder(field(data, "cwd"));
      const depth = field(data, "delegationDepth");
      if (typeof depth === "number" && depth > 0) this.delegated = true;
    } else if (type === "session/title") {
      this.session.seeTitle(field(data, "title"));
    } else if (type === "user/message" || type === "user_message") {
      this.addUserMessage(data, time);
    } else if (type === "assistant/message" || type === "assistant_message") {
      this.addReply(data, time);
    } else if (type === "tool/result" || type === "tool_result") {
      this.addToolResult(data, time);
    }
  }

  /** The first of the four time keys that gives a time. */
  private seeTime(record: JsonRecord, data: JsonRecord): string | undefined {
    return (
      this.session.seeTime(field(record, "timestamp")) ??
      this.session.seeTime(field(data, "timestamp")) ??
      this.session.seeTime(field(data, "createdAt")) ??
      this.session.seeTime(field(record, "createdAt"))
    );
  }

  private addUserMessage(data: JsonRecord, time: string | undefined): void {
    const content = firstPresent(data, "content", "text");
    const text = cleanUserText(contentText(content));
    const { images, found } = this.session.collector.collectContent(content, this.session.nextId());
    if (text.length === 0 && found === 0) return;
    // A new prompt means the pending reasoning answered nothing: it is discarded.
    this.reasoning = "";
    this.session.add(messageDraft({ role: "user", text, timestamp: time, images }));
  }

  private addReply(data: JsonRecord, time: string | undefined): void {
    const nested = field(data, "message");
    const message = isRecord(nested) ? nested : data;
    const content = field(message, "content");
    const parts = Array.isArray(content) ? content : undefined;
    // The images are looked for before the parts add their tool messages, so their ids
    // begin with the id of the first message the reply adds.
    const { images, found } = this.session.collector.collectContent(parts ?? content, this.session.nextId());
    let reply = parts === undefined ? contentText(content) : "";
    for (const part of parts ?? []) {
      if (isRecord(part)) reply = this.readReplyPart(part, reply, time);
    }
    if (isBlank(reply) && this.reasoning.length === 0 && found === 0) return;
    const thinking = pendingThinking(this.reasoning);
    this.session.add(messageDraft({ role: "assistant", text: reply.trim(), timestamp: time, thinking, images }));
    this.reasoning = "";
  }

  /** Takes one part of a reply: reasoning waits, a tool call is added, text joins the reply. */
  private readReplyPart(part: JsonRecord, reply: string, time: string | undefined): string {
    const type = field(part, "type");
    if (type === "reasoning" || type === "thinking") {
      this.addReasoning(contentText(firstPresent(part, "text", "content")));
      return reply;
    }
    if (type === "tool-call") {
      this.flushReasoning(time);
      const input = inputText(firstPresent(part, "input", "args", "arguments"));
      this.session.add(toolDraft(time, toolCallName(part), input, ""));
      return reply;
    }
    const piece = contentText(firstPresent(part, "text", "content") ?? part);
    return reply.length > 0 ? `${reply}\n${piece}` : piece;
  }

  private addToolResult(data: JsonRecord, time: string | undefined): void {
    this.flushReasoning(time);
    const nested = field(data, "message");
    const message = isRecord(nested) ? nested : data;
    const content = firstPresent(message, "content") ?? firstPresent(data, "content");
    const output = contentText(content) || (textOf(field(message, "output")) ?? "");
    const { images } = this.session.collector.collectContent(content, this.session.nextId());
    const name = textOf(field(message, "toolName")) ?? textOf(field(data, "toolName")) ?? "tool";
    this.session.add(toolDraft(time, name, "", output, images));
  }

  private addReasoning(text: string): void {
    if (text.length === 0) return;
    this.reasoning = appendParagraph(this.reasoning, text);
  }

  private flushReasoning(time: string | undefined): void {
    if (isBlank(this.reasoning)) return;
    this.session.add(thinkingDraft(time, this.reasoning));
    this.reasoning = "";
  }
}

/** Events the harness marked as noise, or whose surface was replaced by a later one. */
function isSuperseded(record: JsonRecord): boolean {
  if (field(record, "ignorable") === true) return true;
  const surfaceOp = field(record, "surfaceOp");
  return isRecord(surfaceOp) && field(surfaceOp, "op") === "replace";
}

function toolCallName(part: JsonRecord): string {
  return textOf(field(part, "toolName")) ?? textOf(field(part, "name")) ?? "tool";
}
