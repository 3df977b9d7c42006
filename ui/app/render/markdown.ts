// Message text to safe HTML. Agents and users write Markdown, and anything a log holds is
// untrusted: the HTML that marked produces is sanitised before it reaches the page, and
// no image is ever loaded from it (Markdown images become placeholders, raw image
// elements and every attribute that would fetch a picture are removed). Nor can it
// restyle the page or navigate it: style sheets and forms are removed as well.
import DOMPurify from "dompurify";
import { Marked } from "marked";
import type { RendererObject, Tokens } from "marked";
import { hljs } from "./highlighter";

const HTML_ESCAPES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (char) => HTML_ESCAPES[char]!);
}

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

// One parser for the page, with the overrides installed once.
const markdown = new Marked({ gfm: true, breaks: true, async: false, renderer: markdownRenderer });

const SANITIZE_CONFIG = {
  ADD_ATTR: ["target", "tabindex"],
  // The sanitiser's defaults keep style elements, which would apply to the whole page,
  // and forms, whose submission would navigate the web view away from the interface.
  FORBID_TAGS: ["img", "image", "picture", "style", "form"],
  // They also let media and inline styles name a picture to fetch (a video poster, a
  // table background, a CSS url()); none of them has a use here.
  FORBID_ATTR: ["src", "srcset", "poster", "background", "style"],
};

/** Markdown text as sanitised HTML, ready to be set as an element's content. */
export function renderMarkdown(text: string): string {
  const html = markdown.parse(text, { async: false });
  return DOMPurify.sanitize(html, SANITIZE_CONFIG);
}
