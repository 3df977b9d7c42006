// Raw HTML typed into a message. People paste HTML to ask about it as often as agents write
// it to format a reply, so a typed tag is rendered only when the sanitiser keeps it whole,
// element and every attribute; any other tag is shown as the text that was typed instead of
// vanishing with what the sanitiser removes. Whether a tag survives depends on where it
// stands (an SVG shape outside an svg element is removed, a cell outside a table is dropped
// by the parser), so the sanitiser is asked about the whole message, not about tags alone.
import DOMPurify from "dompurify";
import { escapeHtml } from "./escapeHtml";

// The tags marked's tokenizer recognises in raw HTML, with the same attribute syntax.
const TAG =
  /<!--(?:-?>|[\s\S]*?-->)|<\/[a-zA-Z][a-zA-Z0-9-]*\s*>|<[a-zA-Z][a-zA-Z0-9-]*(?:\s+[a-zA-Z:_][\w.:-]*(?:\s*=\s*"[^"]*"|\s*=\s*'[^']*'|\s*=\s*[^\s"'=<>`]+)?)*?\s*\/?>|<\?[\s\S]*?\?>|<![a-zA-Z]+\s[\s\S]*?>|<!\[CDATA\[[\s\S]*?\]\]>/g;
const OPEN_TAG_NAME = /^<([a-zA-Z][a-zA-Z0-9-]*)/;
const CLOSE_TAG_NAME = /^<\/([a-zA-Z][a-zA-Z0-9-]*)/;
// SVG and MathML draw no loose text: a tag shown as text inside one of them shows the whole
// drawing as text.
const FOREIGN_ROOTS = new Set(["svg", "math"]);
const VOID_ELEMENTS = new Set(["area", "base", "br", "col", "embed", "hr", "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr"]);

// Stands in for a typed tag in marked's output until it is known how the tag is shown.
// Marked escapes every "<" outside raw HTML, and every tag of raw HTML becomes a stand-in,
// so nothing else in the output can take this form.
const STAND_IN = /<tv-raw-(\d+)>/;
const standIn = (index: number) => `<tv-raw-${index}>`;

/** Sanitiser passes over one message before all its tags are shown as text. */
const MAX_ROUNDS = 12;

// Carried by a typed open tag while the sanitiser is asked, so its verdict can be told.
const MARK = "data-tv-raw";

/** Comments, processing instructions, declarations: the sanitiser keeps none of them. */
type TagKind = "open" | "close" | "other";

interface TypedTag {
  source: string;
  kind: TagKind;
  /** For a close tag, the open tag it closes, or -1 when it closes none. */
  opener: number;
  /** For an open tag, the close tag that closes it, or -1. */
  closer: number;
  /** The typed open tag this one stands inside, or -1. */
  parent: number;
  /** The element's name, lower-case; empty for "other". */
  name: string;
}

// The tags of the message being sanitised: which reached the output, which the sanitiser
// removed (or took an attribute from).
interface Verdicts {
  kept: Set<number>;
  removed: Set<number>;
}

let verdicts: Verdicts | null = null;

// The prototype's methods, not the node's own: a typed form can shadow them with its fields.
function markOf(node: Node): number | null {
  if (node.nodeType !== 1) return null;
  const mark = Element.prototype.getAttribute.call(node as Element, MARK);
  return mark === null ? null : Number(mark);
}

// An element's attributes are judged just before this hook runs, so an attribute removed
// from it is the sanitiser's latest removal.
DOMPurify.addHook("afterSanitizeAttributes", (node) => {
  const mark = markOf(node);
  if (mark === null) return;
  Element.prototype.removeAttribute.call(node, MARK);
  const latest = DOMPurify.removed.at(-1);
  const lostAttribute = latest !== undefined && "from" in latest && latest.from === node;
  verdicts?.[lostAttribute ? "removed" : "kept"].add(mark);
});

// Elements the sanitiser removed still carry their mark.
function collectRemoved(into: Verdicts): void {
  for (const entry of DOMPurify.removed) {
    const mark = "element" in entry && entry.element ? markOf(entry.element) : null;
    if (mark !== null) into.removed.add(mark);
  }
}

/** The raw HTML of one message, collected while marked renders it. */
export class TypedHtml {
  private readonly tags: TypedTag[] = [];
  private readonly openElements: { name: string; index: number }[] = [];

  /** Marked's raw HTML (one tag, or a block of tags and text) as it goes into the output. */
  take(html: string): string {
    return html.replace(TAG, (source) => standIn(this.add(source)));
  }

  private add(source: string): number {
    const index = this.tags.length;
    const open = OPEN_TAG_NAME.exec(source);
    const close = CLOSE_TAG_NAME.exec(source);
    const parent = this.openElements.at(-1)?.index ?? -1;
    const tag: TypedTag = { source, kind: "other", opener: -1, closer: -1, parent, name: "" };
    if (open) {
      tag.kind = "open";
      tag.name = open[1]!.toLowerCase();
      if (!VOID_ELEMENTS.has(tag.name) && !source.endsWith("/>")) this.openElements.push({ name: tag.name, index });
    } else if (close) {
      tag.kind = "close";
      tag.name = close[1]!.toLowerCase();
      const at = this.openElements.findLastIndex((element) => element.name === tag.name);
      if (at >= 0) {
        tag.opener = this.openElements[at]!.index;
        this.tags[tag.opener]!.closer = index;
        // Closing an element closes the ones opened inside it.
        this.openElements.length = at;
      }
    }
    this.tags.push(tag);
    return index;
  }

  /** Marked's output, sanitised, with each typed tag rendered or shown as text. */
  settle(html: string, sanitize: (html: string) => string): string {
    const parts = html.split(STAND_IN);
    if (parts.length === 1) return sanitize(html);
    const shown = new Set<number>();
    const show = (index: number) => {
      shown.add(index);
      const closer = this.tags[index]!.closer;
      if (closer >= 0) shown.add(closer);
      let root = -1;
      for (let at = this.tags[index]!.parent; at >= 0; at = this.tags[at]!.parent) {
        if (FOREIGN_ROOTS.has(this.tags[at]!.name)) root = at;
      }
      if (root >= 0 && !shown.has(root)) show(root);
    };
    this.tags.forEach((tag, index) => {
      if (tag.kind === "other" || (tag.kind === "close" && tag.opener < 0)) show(index);
    });
    // Each round shows at least one more tag as text; a tag comes up for judgement again
    // when one that swallowed it is shown as text in the next round. Two or three rounds
    // settle what people write; markup nested to defeat that is shown as text entirely.
    for (let round = 0; round < MAX_ROUNDS; round++) {
      const found: Verdicts = { kept: new Set(), removed: new Set() };
      verdicts = found;
      let output: string;
      try {
        output = sanitize(this.assemble(parts, shown, true));
        collectRemoved(found);
      } finally {
        verdicts = null;
      }
      const lost = this.openTags(shown).filter((index) => found.removed.has(index));
      if (lost.length > 0) {
        lost.forEach(show);
        continue;
      }
      // Left: tags that never reached the sanitiser as elements (dropped by the parser, or
      // inside an element whose text is not markup).
      const missing = this.openTags(shown).filter((index) => !found.kept.has(index));
      if (missing.length === 0) return output;
      missing.forEach(show);
    }
    return sanitize(this.assemble(parts, new Set(this.tags.keys()), false));
  }

  private openTags(shown: Set<number>): number[] {
    return [...this.tags.keys()].filter((index) => this.tags[index]!.kind === "open" && !shown.has(index));
  }

  private assemble(parts: string[], shown: Set<number>, marked: boolean): string {
    return parts
      .map((part, at) => {
        if (at % 2 === 0) return part;
        const index = Number(part);
        const tag = this.tags[index]!;
        if (shown.has(index)) return escapeHtml(tag.source);
        if (!marked || tag.kind !== "open") return tag.source;
        return tag.source.replace(OPEN_TAG_NAME, (name) => `${name} ${MARK}="${index}"`);
      })
      .join("");
  }
}
