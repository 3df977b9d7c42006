// Placeholder entries until the store payload parsers land; each reports no session.
import type { ParseResult } from "../types";

function noSession(_text: string, _filePath: string): ParseResult {
  return { session: null, warnings: [], skippedLines: 0 };
}

export const parseOpenCode = noSession;
export const parseCopilot = noSession;
