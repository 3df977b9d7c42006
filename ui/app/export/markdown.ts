// The text of exported files: one Markdown file per session, and index.md listing every
// session of an export-all by project. Built from the parsed session, never from the
// archive, so the file holds the whole conversation and not only its indexed text.
import { AGENTS, isAgentId } from "../../parsers/index";
import type { ParsedMessage, ParsedSession, SessionSummary } from "../../parsers/index";
import { uniqueExportFileNames } from "./fileNames";

export interface ExportOptions {
  includeToolCalls?: boolean;
  includeThinking?: boolean;
}

function agentLabel(agent: string): string {
  return isAgentId(agent) ? AGENTS[agent].label : agent;
}

function isFilled(text: string | undefined): text is string {
  return text !== undefined && text !== "";
}

function toolInputBlock(input: string): string[] {
  return ["```json", input, "```", ""];
}

function imageLines(message: ParsedMessage): string[] {
  const images = message.images ?? [];
  if (images.length === 0) return [];
  return [...images.map(() => "> Image"), ""];
}

function messageLines(message: ParsedMessage, options: Required<ExportOptions>): string[] {
  const lines: string[] = [];
  if (message.role === "tool") {
    if (!options.includeToolCalls) return lines;
    lines.push("", `### \u{1F527} Tool: ${message.toolName ?? "tool"}`, "");
    if (isFilled(message.toolInput)) lines.push(...toolInputBlock(message.toolInput));
    if (message.text !== "") lines.push(message.text, "");
    lines.push(...imageLines(message));
    return lines;
  }
  if (message.role === "system") {
    lines.push("", `> ${message.text}`, "", ...imageLines(message));
    return lines;
  }
  lines.push("", message.role === "user" ? "## \u{1F464} You" : "## \u{1F916} Assistant", "");
  if (message.text !== "") lines.push(message.text, "");
  lines.push(...imageLines(message));
  if (options.includeThinking && isFilled(message.thinking)) {
    lines.push("", "<details><summary>Thinking</summary>", "", message.thinking, "", "</details>", "");
  }
  if (isFilled(message.toolName)) {
    lines.push("", `> Tool call: \`${message.toolName}\``, "");
    if (options.includeToolCalls && isFilled(message.toolInput)) lines.push(...toolInputBlock(message.toolInput));
  }
  return lines;
}

/** The session file's text. Message texts, thinking and tool input are written unchanged. */
export function buildSessionMarkdown(session: ParsedSession, options: ExportOptions = {}): string {
  const settled: Required<ExportOptions> = {
    includeToolCalls: options.includeToolCalls ?? false,
    includeThinking: options.includeThinking ?? false,
  };
  const lines = [`# ${session.title}`, "", `- **Agent:** ${agentLabel(session.agent)}`, `- **Project:** ${session.project}`];
  if (session.cwd !== "") lines.push(`- **Working directory:** \`${session.cwd}\``);
  lines.push(
    `- **Started:** ${session.startedAt}`,
    `- **Updated:** ${session.updatedAt}`,
    `- **Messages:** ${session.messageCount}`,
    `- **Source file:** \`${session.filePath}\` (read-only \u2014 exported by Talvora, never modified)`,
    "",
    "---",
  );
  for (const message of session.messages) lines.push(...messageLines(message, settled));
  lines.push("", "---", "", "_Exported with Talvora \u2014 local, open source, no cloud._", "");
  return lines.join("\n");
}

/** The title made safe inside the brackets of a Markdown link. */
export function escapeLinkText(title: string): string {
  return title.replace(/[\\[\]]/g, (character) => `\\${character}`);
}

function byCodeUnits(a: string, b: string): number {
  if (a === b) return 0;
  return a < b ? -1 : 1;
}

/**
 * The text of index.md: the sessions grouped by their exact project text, groups in code-unit
 * order of the project, sessions in the list's order, each linked to the name its file is
 * written under.
 */
export function buildIndexMarkdown(
  sessions: readonly SessionSummary[],
  fileNames: readonly string[] = uniqueExportFileNames(sessions),
): string {
  const groups = new Map<string, string[]>();
  sessions.forEach((session, index) => {
    const line =
      `- [${escapeLinkText(session.title)}](${fileNames[index] ?? ""}) \u2014 ${agentLabel(session.agent)}, ` +
      `${session.updatedAt.slice(0, 10)}, ${session.messageCount} messages`;
    const group = groups.get(session.project);
    if (group) group.push(line);
    else groups.set(session.project, [line]);
  });
  const lines = ["# Talvora \u2014 Index", "", `Exported ${sessions.length} session(s).`, ""];
  for (const project of [...groups.keys()].sort(byCodeUnits)) {
    lines.push(`## ${project}`, "", ...(groups.get(project) ?? []), "");
  }
  return lines.join("\n");
}
