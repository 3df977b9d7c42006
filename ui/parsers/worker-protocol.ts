// The parser worker's request handling, kept free of worker globals so the page's
// in-thread fallback and the tests use the very same code.

import { parseAgentLog } from "./agents";
import type { ParseReply, ParseRequest } from "./types";

/** Parses one request; a parser's failure becomes an error reply with the failure's text. */
export function handleParseRequest(request: ParseRequest): ParseReply {
  const id = request?.id;
  try {
    const { agent, text, filePath, options } = request;
    return { id, result: parseAgentLog(agent, text, filePath, options) };
  } catch (error) {
    return { id, error: error instanceof Error ? error.message : String(error) };
  }
}
