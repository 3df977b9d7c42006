import { field, isRecord } from "./json";

/**
 * The readable text of a message content value: a text as it is; a list's texts (an
 * element's own text, or its `text`, `content` or `input` text) joined with LF; an
 * object's `text`; anything else the empty text.
 */
export function contentText(value: unknown): string {
  if (typeof value === "string") return value;
  if (Array.isArray(value)) {
    const pieces: string[] = [];
    for (const element of value) {
      const piece = elementText(element);
      if (piece !== undefined) pieces.push(piece);
    }
    return pieces.join("\n");
  }
  if (isRecord(value)) {
    const text = field(value, "text");
    return typeof text === "string" ? text : "";
  }
  return "";
}

function elementText(element: unknown): string | undefined {
  if (typeof element === "string") return element;
  if (!isRecord(element) || Array.isArray(element)) return undefined;
  for (const key of ["text", "content", "input"]) {
    const value = field(element, key);
    if (typeof value === "string") return value;
  }
  return undefined;
}
