// Text helpers shared by the parsers. Lengths count UTF-16 code units, as the page does
// everywhere. JavaScript's own trim() and \s cover exactly the white space set the
// parsers use (TAB, LF, VT, FF, CR, space, NBSP, the Zs spaces, LS, PS, BOM).

/** Empty after white space is removed at both ends. */
export function isBlank(text: string): boolean {
  return text.trim().length === 0;
}

/** Every run of white space becomes one space; the ends are trimmed. */
export function collapseWhiteSpace(text: string): string {
  return text.replace(/\s+/g, " ").trim();
}

/**
 * The first `limit` UTF-16 units of the text. When the cut would end on the first half of
 * a surrogate pair it keeps one unit less: the archive's JSON reader refuses a string
 * holding half a pair, and would refuse the whole batch with it.
 */
export function cutUnits(text: string, limit: number): string {
  if (text.length <= limit) return text;
  if (limit <= 0) return "";
  const last = text.charCodeAt(limit - 1);
  const end = last >= 0xd800 && last <= 0xdbff ? limit - 1 : limit;
  return text.slice(0, end);
}

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

/**
 * The text with every unpaired surrogate replaced by U+FFFD. A log can carry one as a
 * JSON escape ("\ud800"); the archive must only ever receive valid Unicode text.
 */
export function toWellFormed(text: string): string {
  return text.replace(LONE_SURROGATE, "\uFFFD");
}
