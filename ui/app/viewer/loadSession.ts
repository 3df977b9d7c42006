// Reading a session again for the viewer and export: the source is read through the
// command layer and parsed on the page's shared parser pool, which queues it behind
// whatever the scan or an export asked for first.
import type { ParsedSession, SessionSummary } from "../../parsers/index";
import type { ParserPool } from "../parserPool";
import type { RecentSessions } from "./recentSessions";

export interface SessionSource {
  readLogFile(path: string): Promise<string>;
  pool(): ParserPool;
}

export type MediaMode = "none" | "embedded";

/** The summary's source read and parsed; null when it holds no session. Failures pass on. */
export async function readParsedSession(
  source: SessionSource,
  summary: SessionSummary,
  media: MediaMode,
): Promise<ParsedSession | null> {
  const text = await source.readLogFile(summary.filePath);
  const result = await source.pool().parse({ agent: summary.agent, text, filePath: summary.filePath, options: { media } });
  return result.session;
}

/** What loadParsedSession needs of the App: the source, and the recent-session cache. */
export interface SessionLoadContext extends SessionSource {
  recent(): RecentSessions;
  /** True when the kept copy was read at another source stamp than the summary's. */
  isStale(summary: SessionSummary): boolean;
  remember(summary: SessionSummary, session: ParsedSession): void;
}

export interface LoadOptions {
  /** Keep the parsed session among the recent ones (with its images); export says false. */
  remember?: boolean;
}

/**
 * The parsed session of `summary`: the kept one when it is still current, else read and
 * parsed again, with images only when it is to be kept. Resolves to null when the source now
 * holds no session; read and parse failures reject.
 */
export async function loadParsedSession(
  summary: SessionSummary,
  options: LoadOptions,
  context: SessionLoadContext,
): Promise<ParsedSession | null> {
  const kept = context.recent().get(summary.id);
  if (kept && !context.isStale(summary)) return kept;
  const remember = options.remember ?? true;
  const session = await readParsedSession(context, summary, remember ? "embedded" : "none");
  if (session && remember) context.remember(summary, session);
  return session;
}
