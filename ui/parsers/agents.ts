// The agent table every view reads, and the parser table behind `parseAgentLog`.

import { parseDsh, parseGemini, parseKimi } from "./eventstream/index";
import { parseAntigravity } from "./jsonl/antigravity";
import { parseCodeBuddy, parseWorkBuddy } from "./jsonl/buddy";
import { parseClaudeCode } from "./jsonl/claude-code";
import { parseCodex } from "./jsonl/codex";
import { parseCursor } from "./jsonl/cursor";
import { parseOpenClaw } from "./jsonl/openclaw";
import { emptyResult } from "./shared/session";
import { parseCopilot, parseOpenCode } from "./stores/index";
import type { AgentId, AgentInfo, AgentParser, ParseOptions, ParseResult } from "./types";

/** Agent ids in display order (the order of the filter chips). */
export const AGENT_IDS: readonly AgentId[] = Object.freeze([
  "claude-code",
  "codex",
  "cursor",
  "antigravity",
  "workbuddy",
  "opencode",
  "openclaw",
  "dsh",
  "codebuddy",
  "kimi",
  "gemini",
  "copilot",
]);

const agent = (info: AgentInfo): Readonly<AgentInfo> => Object.freeze(info);

export const AGENTS: Readonly<Record<AgentId, Readonly<AgentInfo>>> = Object.freeze({
  "claude-code": agent({ label: "Claude Code", short: "Claude", color: "#d97757", glyph: "\u2733" }),
  codex: agent({ label: "Codex", short: "Codex", color: "#7dd3fc", iconColor: "#0ea5e9", glyph: "\u25CE" }),
  cursor: agent({ label: "Cursor", short: "Cursor", color: "#a78bfa", iconColor: "#7c3aed", glyph: "\u2316" }),
  antigravity: agent({ label: "Antigravity", short: "Antigravity", color: "#34d399", iconColor: "#059669", glyph: "\u2726" }),
  workbuddy: agent({ label: "WorkBuddy", short: "WorkBuddy", color: "#f5c542", iconColor: "var(--text)", glyph: "W" }),
  opencode: agent({ label: "OpenCode", short: "OpenCode", color: "#f472b6", iconColor: "var(--text)", glyph: "\u25C7" }),
  openclaw: agent({ label: "OpenClaw", short: "OpenClaw", color: "#e879f9", iconColor: "#c026d3", glyph: "\u273A" }),
  dsh: agent({ label: "DeepSeek Harness", short: "DSH", color: "#4d6bfe", glyph: "D" }),
  codebuddy: agent({ label: "CodeBuddy", short: "CodeBuddy", color: "#22d3ee", iconColor: "#0891b2", glyph: "C" }),
  kimi: agent({ label: "Kimi Code", short: "Kimi", color: "#10b981", glyph: "K" }),
  gemini: agent({ label: "Gemini CLI", short: "Gemini", color: "#4285f4", glyph: "G" }),
  copilot: agent({ label: "GitHub Copilot CLI", short: "Copilot", color: "#a855f7", glyph: "\u2B21" }),
});

export const AGENT_PARSERS: Readonly<Record<AgentId, AgentParser>> = Object.freeze({
  "claude-code": parseClaudeCode,
  codex: parseCodex,
  cursor: parseCursor,
  antigravity: parseAntigravity,
  workbuddy: parseWorkBuddy,
  opencode: parseOpenCode,
  openclaw: parseOpenClaw,
  dsh: parseDsh,
  codebuddy: parseCodeBuddy,
  kimi: parseKimi,
  gemini: parseGemini,
  copilot: parseCopilot,
});

export function isAgentId(value: string): value is AgentId {
  return Object.prototype.hasOwnProperty.call(AGENT_PARSERS, value);
}

/**
 * Parses one source with its agent's parser. An unknown agent gives the empty result.
 * Nothing is caught here: a parser's failure reaches the caller, which reports it.
 */
export function parseAgentLog(agentId: string, text: string, filePath: string, options?: ParseOptions): ParseResult {
  if (!isAgentId(agentId)) return emptyResult();
  return AGENT_PARSERS[agentId](text, filePath, options);
}
