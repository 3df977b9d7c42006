// The parser worker's request handling, kept free of worker globals so the page's
// in-thread fallback and the tests use the very same code.

import { parseAgentLog } from "./agents";
import { buildCacheWrite } from "./records";
import type { ParseReply, ParseRequest, ParseResult } from "./types";

/** Parses one request's text; a parser's failure is thrown. */
export function runParseRequest(request: Omit<ParseRequest, "id">): ParseResult {
  const { agent, text, filePath, options, cacheFor } = request;
  const result = parseAgentLog(agent, text, filePath, options);
  if (!cacheFor) return result;
  // The scan keeps only the summary and the archive record: built here, the search texts cost
  // the page's thread nothing, and the whole session never has to be copied back to it.
  const cacheRecord = buildCacheWrite(cacheFor, result.session, result.skippedLines, true);
  return { session: null, warnings: result.warnings, skippedLines: result.skippedLines, cacheRecord };
}

/** Parses one request; a parser's failure becomes an error reply with the failure's text. */
export function handleParseRequest(request: ParseRequest): ParseReply {
  const id = request?.id;
  try {
    return { id, result: runParseRequest(request) };
  } catch (error) {
    return { id, error: error instanceof Error ? error.message : String(error) };
  }
}
