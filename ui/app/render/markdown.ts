// Message text to safe HTML. Agents and users write Markdown, and anything a log holds is
// untrusted: the HTML that marked produces is sanitised before it reaches the page, and
// nothing in it is ever fetched (Markdown images become placeholders; raw image elements,
// SVG filters and references, and every attribute that would load a picture or a
// document are removed). Nor can it restyle the page or navigate it: style sheets and
// forms are removed as well. Raw HTML that loses anything to the sanitiser is shown as the
// text that was typed (see rawHtml.ts).
import DOMPurify from "dompurify";
import { Marked } from "marked";
import type { RendererObject, Tokens } from "marked";
import { escapeHtml } from "./escapeHtml";
import { hljs } from "./highlighter";
import { TypedHtml } from "./rawHtml";

export { escapeHtml };

// A map, not an object: an info text such as "constructor" must not find a prototype's member.
const LANGUAGE_ALIASES = new Map([
  ["tsx", "typescript"],
  ["jsx", "javascript"],
]);

/**
 * The language a fence's info text names, as the highlighter knows it (a registered name
 * or one of its aliases), or null. The whole info text counts: "js title" names nothing.
 */
export function highlightLanguage(info: string | null | undefined): string | null {
  const name = (info ?? "").trim().toLowerCase();
  if (name === "") return null;
  const alias = LANGUAGE_ALIASES.get(name);
  if (alias) return alias;
  return hljs.getLanguage(name) ? name : null;
}

function highlightedCode(code: string, language: string | null): string {
  if (language === null) return escapeHtml(code);
  try {
    return hljs.highlight(code, { language, ignoreIllegals: true }).value;
  } catch {
    return escapeHtml(code);
  }
}

const ALIGN_CLASSES = { left: "md-align-left", center: "md-align-center", right: "md-align-right" } as const;

/** The code, image and table overrides of the viewer's Markdown. */
export const markdownRenderer: RendererObject = {
  code({ text, lang }: Tokens.Code): string {
    const language = highlightLanguage(lang);
    const body = highlightedCode(text.replace(/\n$/, ""), language);
    return `<pre class="code-block"><code class="hljs language-${language ?? "plaintext"}">${body}</code></pre>\n`;
  },

  image({ text }: Tokens.Image): string {
    const alt = text.trim();
    return `<span class="md-image-placeholder">${escapeHtml(alt === "" ? "image" : alt)}</span>`;
  },

  table(token: Tokens.Table): string {
    const cell = (item: Tokens.TableCell, tag: "th" | "td") => {
      const align = item.align ? ` class="${ALIGN_CLASSES[item.align]}"` : "";
      return `<${tag}${align}><div class="md-table-cell">${this.parser.parseInline(item.tokens)}</div></${tag}>`;
    };
    const head = `<thead><tr>${token.header.map((item) => cell(item, "th")).join("")}</tr></thead>`;
    const rows = token.rows.map((row) => `<tr>${row.map((item) => cell(item, "td")).join("")}</tr>`).join("");
    const body = token.rows.length > 0 ? `<tbody>${rows}</tbody>` : "";
    return `<div class="md-table-wrap" tabindex="0"><table>${head}${body}</table></div>\n`;
  },
};

// The raw HTML of the message being rendered; parsing is synchronous, one message at a time.
let typedHtml: TypedHtml | null = null;

// One parser for the page, with the overrides installed once. Raw HTML is collected so that
// what the sanitiser would take from it can be shown as text instead.
const markdown = new Marked({
  gfm: true,
  breaks: true,
  async: false,
  renderer: {
    ...markdownRenderer,
    html({ text }: Tokens.HTML | Tokens.Tag): string {
      return typedHtml ? typedHtml.take(text) : escapeHtml(text);
    },
  },
});

const SANITIZE_CONFIG = {
  ADD_ATTR: ["target", "tabindex"],
  // The sanitiser's defaults keep style elements, which would apply to the whole page,
  // forms, whose submission would navigate the web view away from the interface, and SVG's
  // feImage, which fetches the picture it names; SVG's use is refused by the defaults and
  // stays refused, as it can pull in another document.
  FORBID_TAGS: ["img", "image", "picture", "style", "form", "feImage", "use"],
  // They also let media, inline styles and SVG links name a picture or document to fetch
  // (a video poster, a table background, a CSS url(), an xlink:href); none has a use here.
  FORBID_ATTR: ["src", "srcset", "poster", "background", "style", "xlink:href"],
};

const HTML_NAMESPACE = "http://www.w3.org/1999/xhtml";
const SVG_NAMESPACE = "http://www.w3.org/2000/svg";
// A CSS function that fetches what it names. Escapes and comments are undone first, since
// CSS reads "\75 rl(" as "url(".
const FETCHING_FUNCTION = /(?:url|src|image[\w-]*|cross-fade)\s*\(/i;
const CSS_ESCAPE = /\\(?:([0-9a-f]{1,6})\s?|([\s\S]))/gi;
const CSS_COMMENT = /\/\*[\s\S]*?(?:\*\/|$)/g;

function fetchesInCss(value: string): boolean {
  const plain = value
    .replace(CSS_COMMENT, "")
    .replace(CSS_ESCAPE, (_, hex: string | undefined, char: string | undefined) =>
      hex ? String.fromCodePoint(Math.min(parseInt(hex, 16), 0x10ffff) || 0xfffd) : char!,
    );
  return FETCHING_FUNCTION.test(plain);
}

// SVG and MathML attributes are read as CSS where they are presentation attributes (fill,
// filter, mask, clip-path, marker-*…), so any of them can fetch through url(); an SVG
// href other than a link's can name another document (a gradient's or pattern's template).
DOMPurify.addHook("uponSanitizeAttribute", (node, data) => {
  const element = node as Element;
  if (element.namespaceURI === HTML_NAMESPACE) return;
  const outsideReference =
    data.attrName === "href" && element.namespaceURI === SVG_NAMESPACE && element.localName !== "a" && !data.attrValue.startsWith("#");
  if (outsideReference || fetchesInCss(data.attrValue)) data.keepAttr = false;
});

function sanitize(html: string): string {
  return DOMPurify.sanitize(html, SANITIZE_CONFIG);
}

/** Markdown text as sanitised HTML, ready to be set as an element's content. */
export function renderMarkdown(text: string): string {
  const typed = new TypedHtml();
  typedHtml = typed;
  let html: string;
  try {
    html = markdown.parse(text, { async: false });
  } finally {
    typedHtml = null;
  }
  return typed.settle(html, sanitize);
}
