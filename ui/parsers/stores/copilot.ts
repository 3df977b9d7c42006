// Copilot CLI store sessions, as the source reader renders one: the session row and its
// turns, each a prompt with the reply to it.

import { field, isRecord, textOf, type JsonRecord } from "../shared/json";
import { messageDraft } from "../shared/messages";
import { EPOCH_TIME, emptyResult, SessionBuilder } from "../shared/session";
import { normalizeTimestamp } from "../shared/timestamp";
import type { ParseResult } from "../types";
import { readPayload } from "./payload";

export function parseCopilot(text: string, filePath: string): ParseResult {
  const payload = readPayload(text);
  if (!isRecord(payload)) return emptyResult(1);
  const nested = field(payload, "session");
  const stored = isRecord(nested) ? nested : {};
  const turns = field(payload, "turns");
  const session = new SessionBuilder("copilot", filePath, "copilot-");
  let startedAt = normalizeTimestamp(field(stored, "created_at")) ?? "";
  let updatedAt = normalizeTimestamp(field(stored, "updated_at")) ?? "";
  for (const turn of Array.isArray(turns) ? turns : []) {
    if (!isRecord(turn)) continue;
    // A timed turn is the session's latest activity, whatever the row says.
    const time = normalizeTimestamp(field(turn, "timestamp"));
    if (time !== undefined) {
      if (startedAt === "") startedAt = time;
      updatedAt = time;
    }
    addTurn(session, turn, time);
  }
  session.cwd = textOf(field(stored, "cwd")) ?? "";
  session.seeTitle(field(stored, "summary"));
  return session.finish({
    fallbackTitle: "Copilot CLI session",
    skippedLines: 0,
    startedAt: startedAt || updatedAt || EPOCH_TIME,
    updatedAt: updatedAt || startedAt || EPOCH_TIME,
  });
}

function addTurn(session: SessionBuilder, turn: JsonRecord, time: string | undefined): void {
  const prompt = textOf(field(turn, "user_message"))?.trim() ?? "";
  const reply = textOf(field(turn, "assistant_response"))?.trim() ?? "";
  if (prompt.length > 0) session.add(messageDraft({ role: "user", text: prompt, timestamp: time }));
  if (reply.length > 0) session.add(messageDraft({ role: "assistant", text: reply, timestamp: time }));
}
