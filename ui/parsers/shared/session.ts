// The state every parse keeps while it reads (messages, running number, times, folder,
// the log's own title, the image collector) and the common way a session is finished.

import { ImageCollector } from "../images";
import type { MessageDraft, ParsedMessage, ParseOptions, ParseResult, ParseWarning } from "../types";
import { normalizeTimestamp } from "./timestamp";
import { projectName, UNKNOWN_PROJECT } from "./project";
import { pickTitle } from "./titles";

export const EPOCH_TIME = "1970-01-01T00:00:00.000Z";

export interface FinishOptions {
  fallbackTitle: string;
  skippedLines: number;
  warnings?: ParseWarning[];
  /** Replaces the project that the working folder gives. */
  project?: string;
  /** Replaces `<agent>:<filePath>` (store sessions are named by the store's id). */
  sessionId?: string;
  /** Replace the times seen in the records (store sessions carry their own). */
  startedAt?: string;
  updatedAt?: string;
}

export class SessionBuilder {
  readonly messages: ParsedMessage[] = [];
  readonly collector: ImageCollector;
  /** The running message number: advanced once for every message added. */
  number = 0;
  /** The title the log itself gives, already trimmed; wins over `pickTitle`. */
  title: string | undefined;
  cwd = "";
  private firstTime: string | undefined;
  private lastTime: string | undefined;

  constructor(
    readonly agent: string,
    readonly filePath: string,
    readonly idPrefix: string,
    options?: ParseOptions,
  ) {
    this.collector = new ImageCollector(options?.media);
  }

  /** The id the next added message takes; also the prefix of its images. */
  nextId(): string {
    return this.idPrefix + this.number;
  }

  /** Numbers the draft (or gives it the id passed), appends it and advances the number. */
  add(draft: MessageDraft, id: string = this.nextId()): ParsedMessage {
    // Drafts reserve the id as their first key, so numbering them keeps the model's key
    // order without copying every message.
    const message = draft as ParsedMessage;
    message.id = id;
    this.messages.push(message);
    this.number += 1;
    return message;
  }

  /** Records a record's time for the session's times; returns the normalised time. */
  seeTime(value: unknown): string | undefined {
    const time = normalizeTimestamp(value);
    if (time !== undefined) {
      this.firstTime ??= time;
      this.lastTime = time;
    }
    return time;
  }

  /** The first working folder: the first non-empty text offered wins. */
  seeFolder(value: unknown): void {
    if (this.cwd.length === 0 && typeof value === "string" && value.length > 0) this.cwd = value;
  }

  /** The log's own title: a non-blank text, trimmed; a later one replaces it. */
  seeTitle(value: unknown): boolean {
    if (typeof value !== "string" || value.trim().length === 0) return false;
    this.title = value.trim();
    return true;
  }

  /** The parse result: no session without messages, else the finished session. */
  finish(options: FinishOptions): ParseResult {
    const warnings = options.warnings ?? [];
    if (this.messages.length === 0) return { session: null, warnings, skippedLines: options.skippedLines };
    const project = options.project ?? (projectName(this.cwd) || UNKNOWN_PROJECT);
    const session = {
      id: options.sessionId ?? `${this.agent}:${this.filePath}`,
      agent: this.agent,
      title: this.title ?? pickTitle(this.messages, options.fallbackTitle),
      project,
      cwd: this.cwd,
      startedAt: options.startedAt ?? this.firstTime ?? this.lastTime ?? EPOCH_TIME,
      updatedAt: options.updatedAt ?? this.lastTime ?? this.firstTime ?? EPOCH_TIME,
      messageCount: this.messages.length,
      userMessageCount: this.messages.filter((message) => message.role === "user").length,
      filePath: this.filePath,
      messages: this.messages,
    };
    return { session, warnings, skippedLines: options.skippedLines };
  }
}

/** The result of a source without a session. */
export function emptyResult(skippedLines = 0, warnings: ParseWarning[] = []): ParseResult {
  return { session: null, warnings, skippedLines };
}
