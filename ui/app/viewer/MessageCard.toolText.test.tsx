// @vitest-environment happy-dom
// A tool's input and output are a program's text and show as written; the conversation's
// own texts are Markdown.
import "../render/domShim";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { ParsedMessage } from "../../parsers/index";
import { createTranslator } from "../i18n";
import { createTestRoot } from "../testSupport";
import { MessageCard } from "./MessageCard";

const t = createTranslator("en");
let root: ReturnType<typeof createTestRoot>;

beforeEach(() => {
  root = createTestRoot();
});

afterEach(() => root.unmount());

function card(message: Partial<ParsedMessage> & Pick<ParsedMessage, "role">): HTMLElement {
  root.render(<MessageCard message={{ id: "m", text: "", codeBlocks: [], ...message }} t={t} locale="en-US" hideTools={false} hideThinking={false} />);
  return root.container.querySelector<HTMLElement>(".msg")!;
}

// Texts that Markdown would turn into something else.
const PROGRAM_TEXTS: [string, string][] = [
  ["a test run's rules and dunder names", "---------- 3 passed ----------\ntests/__init__.py ok\n__main__ ran"],
  ["a diff summary", "* 3 files changed\n+ 12 insertions\n- 4 deletions"],
  ["columns and indentation", "NAME      SIZE\n  a.txt     12\n  b.txt   1024\n\ttabbed"],
  ["a heading and a quote", "# not a heading\n> not a quote\n1. not a list"],
  ["markup", '<b>raw</b> <form onsubmit="go()"> &amp; **bold** `code` [link](x)'],
  ["blank lines and trailing blanks", "first\n\n\nfourth   \n"],
];

describe("a tool result", () => {
  it.each(PROGRAM_TEXTS)("shows %s exactly as written", (_, text) => {
    const el = card({ role: "tool", toolName: "Bash", text });
    const output = el.querySelector("details.tool-card > pre.tool-output")!;
    expect(output.textContent).toBe(text);
    expect(output.children).toHaveLength(0);
    expect(el.querySelector(".msg-body")).toBeNull();
  });

  it("keeps its input as written beside the output, inside the collapsed card", () => {
    const input = '{\n  "command": "pytest -q __init__.py"\n}';
    const el = card({ role: "tool", toolName: "Bash", toolInput: input, text: "* ok" });
    const details = el.querySelector("details.tool-card")!;
    expect(details.hasAttribute("open")).toBe(false);
    expect([...details.querySelectorAll("pre")].map((pre) => [pre.className, pre.textContent])).toEqual([
      ["tool-input", input],
      ["tool-output", "* ok"],
    ]);
  });

  it("has no output block without a text", () => {
    const el = card({ role: "tool", toolName: "Bash", toolInput: "ls" });
    expect(el.querySelector(".tool-output")).toBeNull();
  });
});

describe("a tool call without text", () => {
  it.each(PROGRAM_TEXTS)("shows its input with %s exactly as written", (_, input) => {
    const el = card({ role: "assistant", text: "", toolName: "Edit", toolInput: input });
    const pre = el.querySelector("details.tool-card[open] > pre.tool-input")!;
    expect(pre.textContent).toBe(input);
    expect(pre.children).toHaveLength(0);
  });
});

describe("the conversation's own texts", () => {
  it.each([
    ["user", "* 3 files changed\n\n`__init__` and __bold__", "li", "3 files changed"],
    ["assistant", "---\n\nrun **pytest**", "strong", "pytest"],
    ["system", "# Notes", "h1", "Notes"],
  ] as const)("a %s text stays Markdown", (role, text, selector, shown) => {
    const el = card({ role, text });
    expect(el.querySelector(`.msg-body ${selector}`)?.textContent).toBe(shown);
    expect(el.querySelector(".tool-output")).toBeNull();
  });

  it("keeps thinking as Markdown", () => {
    const el = card({ role: "assistant", text: "x", thinking: "- step one\n- step two" });
    expect([...el.querySelectorAll("details.thinking .msg-body li")].map((li) => li.textContent)).toEqual(["step one", "step two"]);
  });
});
