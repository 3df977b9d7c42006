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
    ['<picture><source srcset="https://tracker.example/a.png"></picture>', "picture, source"],
    ['<svg><image href="https://tracker.example/a.png"/></svg>', "svg, image"],
    ['<video poster="https://tracker.example/a.png"></video>', "video"],
    ['<table background="https://tracker.example/a.png"><tr><td>x</td></tr></table>', "table, td"],
    ['<p style="background:url(https://tracker.example/a.png)">x</p>', "[style]"],
    ['<input type="image" src="https://tracker.example/a.png">', "input"],
  ])("raw HTML %j that would fetch a picture is shown as the text typed", (text, selector) => {
    const holder = rendered(`before ${text} after`);
    expect(holder.querySelector(selector)).toBeNull();
    expect(namedAddresses(holder)).toEqual([]);
    expect(holder.textContent).toBe(`before ${text} after\n`);
  });
});

// Every attribute value in the rendered HTML that names the tracker.
function namedAddresses(holder: HTMLElement): string[] {
  return [...holder.querySelectorAll("*")].flatMap((el) =>
    [...el.attributes].filter((attr) => attr.value.includes("tracker.example")).map((attr) => `${el.localName}[${attr.name}]`),
  );
}

describe("renderMarkdown: SVG and MathML fetch nothing", () => {
  const T = "https://tracker.example";
  it.each([
    ["a filter image", `<svg><filter id="f"><feImage href="${T}/fe.png"/></filter></svg>`],
    ["a filter image by xlink", `<svg><filter id="f"><feImage xlink:href="${T}/fe.png"/></filter></svg>`],
    ["a use of another document", `<svg><use href="${T}/sprite.svg#icon"/></svg>`],
    ["a link by xlink", `<svg><a xlink:href="${T}/go"><text>t</text></a></svg>`],
    ["a gradient template elsewhere", `<svg><linearGradient id="g" href="${T}/g.svg#h"/></svg>`],
    ["a pattern template elsewhere", `<svg><pattern id="p" href="${T}/p.svg#q"/></svg>`],
    ["a fill", `<svg><rect width="5" height="5" fill="url(${T}/fill.svg#a)"/></svg>`],
    ["a stroke", `<svg><rect width="5" height="5" stroke="url('${T}/s.svg#a')"/></svg>`],
    ["a filter", `<svg><rect width="5" height="5" filter="url(${T}/f.svg#a)"/></svg>`],
    ["a mask", `<svg><rect width="5" height="5" mask="URL(${T}/m.svg#a)"/></svg>`],
    ["a clip path", `<svg><rect width="5" height="5" clip-path="url(${T}/c.svg#a)"/></svg>`],
    ["a start marker", `<svg><path d="M0 0L5 5" marker-start="url(${T}/k.svg#a)"/></svg>`],
    ["a middle marker", `<svg><path d="M0 0L5 5" marker-mid="url(${T}/k.svg#a)"/></svg>`],
    ["an end marker", `<svg><path d="M0 0L5 5" marker-end="url(${T}/k.svg#a)"/></svg>`],
    ["an escaped url", `<svg><rect width="5" height="5" fill="\\75 rl(${T}/e.svg#a)"/></svg>`],
    ["a url behind a comment", `<svg><rect width="5" height="5" fill="u/**/rl(${T}/c.svg#a)"/></svg>`],
    ["an image set", `<svg><rect width="5" height="5" fill="-webkit-image-set(url(${T}/i.png) 1x)"/></svg>`],
    ["a comment inside a drawing", `<svg><!-- ${T}/note --><rect width="5" height="5"/></svg>`],
    ["a MathML background", `<math><mi mathbackground="url(${T}/m.png)">x</mi></math>`],
  ])("%s is shown as text, naming no address", (_, text) => {
    const holder = rendered(`see ${text} here`);
    expect(namedAddresses(holder)).toEqual([]);
    expect(holder.querySelector("svg, math")).toBeNull();
    expect(holder.textContent).toBe(`see ${text} here\n`);
  });

  it.each([
    ["a shape with a plain fill", '<svg width="10" height="10"><circle cx="5" cy="5" r="3" fill="red"/></svg>', "circle[fill=red]"],
    ["a gradient made from one in the same drawing", '<svg><linearGradient id="g" href="#h"/></svg>', "linearGradient[href='#h']"],
  ])("%s still renders", (_, text, selector) => {
    const holder = rendered(text);
    expect(holder.querySelector(selector)).not.toBeNull();
    expect(holder.textContent).not.toContain("<");
  });
});

describe("renderMarkdown: typed HTML the sanitiser would remove is shown as text", () => {
  it.each([
    ["a form in a question", 'Why does <form onsubmit="go()"> reload the page?'],
    ["a form on a line of its own", '<form onsubmit="go()">\nwhy does this reload?'],
    ["a handler on an allowed element", 'Click <b onclick="save()">here</b> to save'],
    ["a script link", 'a <a href="javascript:steal()">link</a> b'],
    ["a script", "run <script>alert(1)</script> now"],
    ["a frame", 'a <iframe title="frame"></iframe> b'],
    ["a style sheet", "<style>.app{display:none}</style>"],
    ["an unknown closing tag", "close it with </form> or </widget>"],
    ["a table cell outside a table", "use <td> for a cell"],
    ["a comment", "keep <!-- this note --> visible"],
    ["a document type", "start with <!DOCTYPE html> first"],
  ])("%s", (_, text) => {
    const holder = rendered(text);
    expect(holder.querySelector("form, script, iframe, style, td, [onclick], [href^='javascript']")).toBeNull();
    expect(holder.textContent!.replace(/\s+/g, " ").trim()).toBe(text.replace(/\s+/g, " "));
  });

  it("renders the HTML the sanitiser keeps, beside a tag shown as text", () => {
    const holder = rendered(
      '<details><summary>More</summary>\n\nPress <kbd>Ctrl</kbd>+<kbd>S</kbd>, see <a href="https://example.org" target="_blank">docs</a>\n\n</details>\n\n' +
        'Then <form action="/x"> and <sub>2</sub> <input type="checkbox" checked>',
    );
    expect(holder.querySelector("details > summary")?.textContent).toBe("More");
    expect([...holder.querySelectorAll("kbd")].map((kbd) => kbd.textContent)).toEqual(["Ctrl", "S"]);
    expect(holder.querySelector("a")?.getAttribute("target")).toBe("_blank");
    expect(holder.querySelector("sub")?.textContent).toBe("2");
    expect(holder.querySelector("input[type=checkbox][checked]")).not.toBeNull();
    expect(holder.querySelector("form")).toBeNull();
    expect(holder.textContent).toContain('Then <form action="/x"> and 2');
  });

  it("shows the closing tag of an element shown as text, and no other", () => {
    const holder = rendered('<b>kept</b> <b onclick="x()">shown</b> <b>kept</b>');
    expect([...holder.querySelectorAll("b")].map((b) => b.textContent)).toEqual(["kept", "kept"]);
    expect(holder.textContent).toBe('kept <b onclick="x()">shown</b> kept\n');
  });

  it("shows text that an element swallowed once that element is shown as text", () => {
    const holder = rendered("<xmp><b>bold</b>\n\nand **more**");
    expect(holder.querySelector("b")?.textContent).toBe("bold");
    expect(holder.querySelector("strong")?.textContent).toBe("more");
    expect(holder.textContent).toContain("<xmp>bold");
  });

  it.each([
    ["nesting that settles renders what follows it", 3, "bold"],
    ["nesting deeper than the sanitiser is asked about shows everything as text", 20, "<b>bold</b>"],
  ])("%s", (_, depth, shownBold) => {
    const holder = rendered(`${"<xmp>".repeat(depth)} <b>bold</b>`);
    expect(holder.querySelector("xmp")).toBeNull();
    expect(holder.querySelectorAll("b")).toHaveLength(shownBold === "bold" ? 1 : 0);
    expect(holder.textContent).toBe(`${"<xmp>".repeat(depth)} ${shownBold}\n`);
  });

  it("never shows its own stand-ins or marks", () => {
    const holder = rendered('x <tv-raw-0> <b data-tv-raw="7">y</b> <form>');
    expect(holder.textContent).toBe("x <tv-raw-0> y <form>\n");
    expect(holder.querySelector("b")?.attributes).toHaveLength(0);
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

  it("keeps a raw link's target; scripts, handlers, frames and script links stay inert text", () => {
    const holder = rendered(
      '<a href="https://example.org" target="_blank">site</a> <script>alert(1)</script>' +
        '<iframe title="frame"></iframe><p onclick="steal()">p</p><a href="javascript:steal()">bad</a>',
    );
    const links = [...holder.querySelectorAll("a")];
    expect(links).toHaveLength(1);
    expect(links[0]!.getAttribute("target")).toBe("_blank");
    expect(holder.querySelector("script, iframe, [onclick]")).toBeNull();
    expect(holder.textContent).toContain('<script>alert(1)</script><iframe title="frame"></iframe><p onclick="steal()">p</p>');
  });

  it.each([
    ["a style sheet", "<style>.app{display:none}</style>", "style"],
    ["a style sheet after a paragraph", "text\n\n<style>p{color:red}</style>", "style"],
    ["a form", '<form action="https://example.org/post"><button>go</button></form>', "form"],
  ])("leaves %s no way to change the page beyond the message", (_, text, selector) => {
    const holder = rendered(`${text}\n\nafter`);
    expect(holder.querySelector(selector)).toBeNull();
    expect(holder.querySelector("[action]")).toBeNull();
    expect(holder.textContent).toContain("after");
  });

  it("shows HTML inside code as text", () => {
    const holder = rendered("`<script>x</script>` and\n\n```html\n<img src=x onerror=alert(1)>\n```");
    expect(holder.querySelector("script, img")).toBeNull();
    expect(holder.querySelector("p code")?.textContent).toBe("<script>x</script>");
    expect(holder.querySelector("pre code")?.textContent).toBe("<img src=x onerror=alert(1)>");
  });
});
