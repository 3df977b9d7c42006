// Placeholder entries until the event-stream parsers land; each reports no session.
import type { ParseOptions, ParseResult } from "../types";

function noSession(_text: string, _filePath: string, _options?: ParseOptions): ParseResult {
  return { session: null, warnings: [], skippedLines: 0 };
}

export const parseDsh = noSession;
export const parseKimi = noSession;
export const parseGemini = noSession;
