// @vitest-environment happy-dom
// @vitest-environment-options {"settings":{"disableIframePageLoading":true,"disableJavaScriptFileLoading":true,"disableCSSFileLoading":true}}
import "./domShim";
import { afterEach, describe, expect, it, vi } from "vitest";
import { hljs, REGISTERED_LANGUAGES } from "./highlighter";
import { escapeHtml, highlightLanguage, renderMarkdown } from "./markdown";

function rendered(text: string): HTMLElement {
  const holder = document.createElement("div");
  holder.innerHTML = renderMarkdown(text);
  return holder;
}

describe("highlightLanguage", () => {
  it.each([
    ["tsx", "typescript"],
    [" TSX ", "typescript"],
    ["JSX", "javascript"],
    ["js", "js"],
    ["Python", "python"],
    ["sh", "sh"],
    ["html", "html"],
    ["yml", "yml"],
    ["rust", "rust"],
    ["", null],
    ["   ", null],
    [undefined, null],
    ["js title", null],
    ["ruby", null],
    ["haskell", null],
    ["constructor", null],
    ["__proto__", null],
    ["toString", null],
  ])("%j names %j", (info, language) => {
    expect(highlightLanguage(info)).toBe(language);
  });

  it("knows exactly the sixteen registered languages", () => {
    expect([...REGISTERED_LANGUAGES].sort()).toEqual(
      ["bash", "cpp", "csharp", "css", "diff", "go", "java", "javascript", "json", "markdown", "python", "rust", "sql", "typescript", "xml", "yaml"],
    );
    expect(hljs.listLanguages().sort()).toEqual([...REGISTERED_LANGUAGES].sort());
  });
});

describe("escapeHtml", () => {
  it("replaces the five characters that matter in HTML text and attributes", () => {
    expect(escapeHtml(`<a href="x" title='y'>&amp;</a>`)).toBe("&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;");
    expect(escapeHtml("plain")).toBe("plain");
  });
});

describe("renderMarkdown: code blocks", () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ["TSX", "const a = <b>{1}</b>;", "language-typescript", true],
    ["js", "let x = 1;", "language-js", true],
    ["js title", "let x = <y>;", "language-plaintext", false],
    ["ruby", "puts '<x>'", "language-plaintext", false],
    ["", "echo <x>", "language-plaintext", false],
  ])("a fence marked %j", (info, code, languageClass, highlighted) => {
    const block = rendered("```" + info + "\n" + code + "\n```").querySelector("pre.code-block > code")!;
    expect(block.classList.contains("hljs")).toBe(true);
    expect(block.classList.contains(languageClass)).toBe(true);
    expect(block.querySelector("span[class^='hljs-']") !== null).toBe(highlighted);
    expect(block.textContent).toBe(code);
  });

  it("falls back to the escaped code, keeping the language class, when highlighting fails", () => {
    vi.spyOn(hljs, "highlight").mockImplementation(() => {
      throw new Error("grammar broke");
    });
    const block = rendered("```python\nif a < b: pass\n```").querySelector("pre.code-block > code")!;
    expect(block.className).toBe("hljs language-python");
    expect(block.textContent).toBe("if a < b: pass");
    expect(block.children).toHaveLength(0);
  });

  it("shows an indented block as plain text", () => {
    const block = rendered("text\n\n    <b>raw</b>").querySelector("pre.code-block > code")!;
    expect(block.className).toBe("hljs language-plaintext");
    expect(block.textContent).toBe("<b>raw</b>");
  });
});

describe("renderMarkdown: images never load", () => {
  it.each([
    ["![](https://tracker.example/pixel.png)", "image"],
    ["![   ](https://tracker.example/pixel.png)", "image"],
    ["![diagram](https://tracker.example/pixel.png)", "diagram"],
    ["![<b>x</b>](https://tracker.example/pixel.png)", "<b>x</b>"],
  ])("%j shows the placeholder %j", (text, label) => {
    const html = renderMarkdown(text);
    const holder = rendered(text);
    expect(holder.querySelector(".md-image-placeholder")?.textContent).toBe(label);
    expect(holder.querySelector("img, b")).toBeNull();
    expect(html).not.toContain("tracker.example");
  });

  it.each([
    ['<img src="https://tracker.example/a.png">', "img"],
    ['<picture><source srcset="https://tracker.example/a.png"></picture>', "picture"],
    ['<svg><image href="https://tracker.example/a.png"/></svg>', "image"],
    ['<video poster="https://tracker.example/a.png"></video>', "[poster]"],
    ['<table background="https://tracker.example/a.png"><tr><td>x</td></tr></table>', "[background]"],
    ['<p style="background:url(https://tracker.example/a.png)">x</p>', "[style]"],
    ['<input type="image" src="https://tracker.example/a.png">', "[src]"],
  ])("raw HTML %j loses what would fetch a picture", (text, selector) => {
    const html = renderMarkdown(`before ${text} after`);
    expect(html).not.toContain("tracker.example");
    expect(rendered(`before ${text} after`).querySelector(selector)).toBeNull();
    expect(html).toContain("after");
  });
});

describe("renderMarkdown: tables", () => {
  it("wraps a table so it can be scrolled from the keyboard, with aligned cells", () => {
    const holder = rendered("| name | size |\n|:---|---:|\n| a | **12** |\n| b | 3 |");
    const wrap = holder.querySelector("div.md-table-wrap")!;
    expect(wrap.getAttribute("tabindex")).toBe("0");
    const headers = [...wrap.querySelectorAll("thead tr th")];
    expect(headers.map((th) => th.className)).toEqual(["md-align-left", "md-align-right"]);
    expect(wrap.querySelectorAll("tbody tr")).toHaveLength(2);
    const cell = wrap.querySelector("tbody tr td.md-align-right > div.md-table-cell")!;
    expect(cell.innerHTML).toBe("<strong>12</strong>");
  });

  it("leaves out the body of a table without rows, and the class of unaligned columns", () => {
    const holder = rendered("| a | b |\n|---|:-:|\n");
    expect(holder.querySelectorAll("thead tr")).toHaveLength(1);
    expect(holder.querySelector("tbody")).toBeNull();
    expect([...holder.querySelectorAll("th")].map((th) => th.className)).toEqual(["", "md-align-center"]);
  });
});

describe("renderMarkdown: sanitising", () => {
  it("keeps GitHub-flavoured Markdown: line breaks, task lists, strikethrough, autolinks", () => {
    const holder = rendered("one\ntwo\n\n- [x] done\n- [ ] open\n\n~~gone~~ https://example.org");
    expect(holder.querySelector("p br")).not.toBeNull();
    expect(holder.querySelectorAll("li input[type=checkbox][disabled]")).toHaveLength(2);
    expect(holder.querySelector("del")?.textContent).toBe("gone");
    expect(holder.querySelector("a")?.getAttribute("href")).toBe("https://example.org");
  });

  it("keeps a raw link's target and drops scripts, handlers, frames and script links", () => {
    const holder = rendered(
      '<a href="https://example.org" target="_blank">site</a> <script>alert(1)</script>' +
        '<iframe title="frame"></iframe><p onclick="steal()">p</p><a href="javascript:steal()">bad</a>',
    );
    const links = [...holder.querySelectorAll("a")];
    expect(links[0]!.getAttribute("target")).toBe("_blank");
    expect(links[1]!.hasAttribute("href")).toBe(false);
    expect(holder.querySelector("script, iframe, [onclick]")).toBeNull();
    expect(holder.textContent).not.toContain("alert");
  });

  it.each([
    ["a style sheet", "<style>.app{display:none}</style>", "style"],
    ["a style sheet after a paragraph", "text\n\n<style>p{color:red}</style>", "style"],
    ["a form", '<form action="https://example.org/post"><button>go</button></form>', "form"],
  ])("removes %s, which would change the page beyond the message", (_, text, selector) => {
    const html = renderMarkdown(`${text}\n\nafter`);
    expect(rendered(`${text}\n\nafter`).querySelector(selector)).toBeNull();
    expect(html).not.toMatch(/display:none|color:red|example\.org/);
    expect(html).toContain("after");
  });

  it("shows HTML inside code as text", () => {
    const holder = rendered("`<script>x</script>` and\n\n```html\n<img src=x onerror=alert(1)>\n```");
    expect(holder.querySelector("script, img")).toBeNull();
    expect(holder.querySelector("p code")?.textContent).toBe("<script>x</script>");
    expect(holder.querySelector("pre code")?.textContent).toBe("<img src=x onerror=alert(1)>");
  });
});
