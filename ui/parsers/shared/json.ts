// Reading conventions for untrusted log values. Every parser looks at JSON values only
// through these helpers, so a value of the wrong type anywhere yields nothing instead of
// throwing.

export type JsonRecord = Record<string, unknown>;

/** A JSON object, or a list (which then simply has none of the keys asked for). */
export function isRecord(value: unknown): value is JsonRecord {
  return typeof value === "object" && value !== null;
}

/** A JSON object that is not a list. */
export function isPlainObject(value: unknown): value is JsonRecord {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The value as a record, or an empty record, so key look-ups never throw. */
export function asRecord(value: unknown): JsonRecord {
  return isRecord(value) ? value : EMPTY_RECORD;
}

const EMPTY_RECORD: JsonRecord = Object.freeze({}) as JsonRecord;

/**
 * The record's value under the key. The parsers only ask for data keys ("type", "text",
 * "content" and the like), none of which Object.prototype or Array.prototype defines, so
 * a plain look-up cannot reach an inherited member; it is also the parsers' hottest call.
 */
export function field(record: JsonRecord, key: string): unknown {
  return record[key];
}

/** The first of the keys whose value exists and is not null. */
export function firstPresent(record: JsonRecord, ...keys: string[]): unknown {
  for (const key of keys) {
    const value = field(record, key);
    if (value !== undefined && value !== null) return value;
  }
  return undefined;
}

/** The value when it is a text, else undefined. */
export function textOf(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}

/** Present and not null, false, 0 or the empty text; empty lists and objects count. */
export function isTruthy(value: unknown): boolean {
  return value !== undefined && value !== null && value !== false && value !== 0 && value !== "";
}

/**
 * The value's JSON text without white space, keys in the order the log gave them.
 * An absent or null value serialises as the empty text, giving `""`.
 */
export function compactJson(value: unknown): string {
  if (value === undefined || value === null) return '""';
  try {
    return JSON.stringify(value) ?? '""';
  } catch (error) {
    // JSON.parse reads nesting far deeper than JSON.stringify can write back, so a deeply
    // nested value from a log would otherwise fail the whole record.
    if (error instanceof RangeError) return stringifyWithoutRecursion(value);
    throw error;
  }
}

type WriteStep = { kind: "value"; value: unknown } | { kind: "text"; text: string };

/** The same text as JSON.stringify for parsed JSON values, written with an explicit stack. */
function stringifyWithoutRecursion(root: unknown): string {
  const out: string[] = [];
  const stack: WriteStep[] = [{ kind: "value", value: root }];
  while (stack.length > 0) {
    const step = stack.pop()!;
    if (step.kind === "text") {
      out.push(step.text);
      continue;
    }
    const value = step.value;
    if (Array.isArray(value)) {
      stack.push({ kind: "text", text: "]" });
      for (let i = value.length - 1; i >= 0; i -= 1) {
        stack.push({ kind: "value", value: value[i] === undefined ? null : value[i] });
        if (i > 0) stack.push({ kind: "text", text: "," });
      }
      out.push("[");
    } else if (typeof value === "object" && value !== null) {
      const entries = Object.entries(value).filter(([, v]) => v !== undefined);
      stack.push({ kind: "text", text: "}" });
      for (let i = entries.length - 1; i >= 0; i -= 1) {
        const [key, v] = entries[i]!;
        stack.push({ kind: "value", value: v });
        stack.push({ kind: "text", text: (i > 0 ? "," : "") + JSON.stringify(key) + ":" });
      }
      out.push("{");
    } else {
      out.push(JSON.stringify(value) ?? "null");
    }
  }
  return out.join("");
}

/**
 * Reads JSON Lines: every non-blank line is parsed and handed to the handler. A line that
 * is not JSON, or on which the handler fails, is counted and reading goes on.
 * Returns the number of skipped lines.
 */
export function readJsonLines(text: string, handler: (value: unknown) => void): number {
  let skipped = 0;
  let start = 0;
  while (start <= text.length) {
    let end = text.indexOf("\n", start);
    if (end < 0) end = text.length;
    const line = text.slice(start, end);
    start = end + 1;
    const value = parseLine(line);
    if (value === BLANK_LINE) continue;
    if (value === BAD_LINE) {
      skipped += 1;
      continue;
    }
    try {
      handler(value);
    } catch {
      skipped += 1;
    }
  }
  return skipped;
}

const BLANK_LINE = Symbol("blank line");
const BAD_LINE = Symbol("bad line");

/**
 * One line's JSON value. JSON.parse itself skips spaces, tabs and CR around the value, so
 * the line is trimmed (a copy) only when that first attempt fails: a blank line, or one
 * wrapped in other white space such as a byte order mark.
 */
function parseLine(line: string): unknown {
  if (line.length === 0) return BLANK_LINE;
  try {
    return JSON.parse(line);
  } catch {
    const trimmed = line.trim();
    if (trimmed.length === 0) return BLANK_LINE;
    if (trimmed.length === line.length) return BAD_LINE;
    try {
      return JSON.parse(trimmed);
    } catch {
      return BAD_LINE;
    }
  }
}
