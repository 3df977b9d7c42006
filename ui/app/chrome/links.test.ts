// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BRIDGE_NAME } from "../bridge";
import { installLinkListener, isExternalLink, openExternalLink } from "./links";

const opened: string[] = [];
let refuseOpener = false;

function enterShell() {
  (globalThis as Record<string, unknown>)[BRIDGE_NAME] = {
    invoke: async (command: string, args: { url?: string }) => {
      expect(command).toBe("plugin:opener|open_url");
      if (refuseOpener) throw "refusing to open " + args.url;
      opened.push(args.url!);
      return null;
    },
  };
}

beforeEach(() => {
  opened.length = 0;
  refuseOpener = false;
});

afterEach(() => {
  delete (globalThis as Record<string, unknown>)[BRIDGE_NAME];
  vi.restoreAllMocks();
  document.body.replaceChildren();
});

describe("isExternalLink", () => {
  it.each([
    ["https://example.com", true],
    ["http://example.com/a?b#c", true],
    ["HTTPS://EXAMPLE.COM", true],
    ["HtTp:x", true],
    ["  \n\thttps://example.com  ", true],
    ["mailto:someone@example.com", true],
    ["MAILTO:someone@example.com", true],
    ["tel:+441234", true],
    ["Tel:+441234", true],
    ["#section", false],
    ["docs/readme.md", false],
    ["./https://example.com", false],
    ["/https:", false],
    ["x https://example.com", false],
    ["file:///etc/passwd", false],
    ["javascript:alert(1)", false],
    ["ftp://example.com", false],
    ["https", false],
    ["httpss://example.com", false],
    ["", false],
  ])("%j → %s", (text, expected) => {
    expect(isExternalLink(text)).toBe(expected);
  });
});

describe("openExternalLink", () => {
  it("hands the trimmed link to the system opener inside the shell and waits for it", async () => {
    enterShell();
    const popup = vi.spyOn(window, "open");
    await openExternalLink("  HTTPS://Example.com/a  ");
    expect(opened).toEqual(["HTTPS://Example.com/a"]);
    expect(popup).not.toHaveBeenCalled();
  });

  it("passes the opener's failure to the caller", async () => {
    enterShell();
    refuseOpener = true;
    await expect(openExternalLink("https://example.com")).rejects.toBe("refusing to open https://example.com");
  });

  it("opens a new browser window without opener or referrer outside the shell", async () => {
    const popup = vi.spyOn(window, "open").mockReturnValue(null);
    await openExternalLink(" mailto:someone@example.com ");
    expect(popup).toHaveBeenCalledWith("mailto:someone@example.com", "_blank", "noopener,noreferrer");
  });

  it("does nothing for a link that is not external", async () => {
    enterShell();
    const popup = vi.spyOn(window, "open");
    for (const text of ["file:///etc/passwd", "docs/a.md", "#top", "javascript:void(0)"]) await openExternalLink(text);
    delete (globalThis as Record<string, unknown>)[BRIDGE_NAME];
    await openExternalLink("file:///etc/passwd");
    expect(opened).toEqual([]);
    expect(popup).not.toHaveBeenCalled();
  });
});

describe("the document's link listener", () => {
  let remove: () => void;
  /** Whether a click reached the page's own handlers, and whether it was still undecided there. */
  let reached: { defaultPrevented: boolean } | null;

  beforeEach(() => {
    enterShell();
    remove = installLinkListener();
    reached = null;
  });

  afterEach(() => remove());

  function click(target: Element) {
    const event = new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 });
    target.dispatchEvent(event);
    return event;
  }

  /** Clicks inside a fresh copy of `html` (on the element matching `selector`). */
  async function clickIn(html: string, selector = "a") {
    const holder = document.createElement("div");
    holder.innerHTML = html;
    // The page's own handler: records the click and keeps the test document where it is.
    holder.addEventListener("click", (event) => {
      reached = { defaultPrevented: event.defaultPrevented };
      event.preventDefault();
    });
    document.body.append(holder);
    const event = click(holder.querySelector(selector)!);
    await new Promise((resolve) => setTimeout(resolve, 0));
    return event;
  }

  it.each([
    ['<a href="https://example.com/x">x</a>', "https://example.com/x"],
    ['<a href="  HTTPS://Example.com/Y  ">y</a>', "HTTPS://Example.com/Y"],
    ['<a href="mailto:someone@example.com" target="_blank">m</a>', "mailto:someone@example.com"],
    ['<a href="TEL:+441234">t</a>', "TEL:+441234"],
  ])("consumes %s and hands it to the opener", async (html, url) => {
    const event = await clickIn(html);
    expect(event.defaultPrevented).toBe(true);
    expect(reached).toBeNull();
    expect(opened).toEqual([url]);
  });

  it("finds the link above the element that was clicked", async () => {
    const event = await clickIn('<a href="https://example.com/deep"><strong><em>deep</em></strong></a>', "em");
    expect(event.defaultPrevented).toBe(true);
    expect(opened).toEqual(["https://example.com/deep"]);
  });

  it.each([
    '<a href="docs/readme.md">relative</a>',
    '<a href="/index.html">absolute path</a>',
    '<a href="file:///etc/passwd">file</a>',
    '<a href="javascript:alert(1)">script</a>',
    '<a href="ftp://example.com/">ftp</a>',
  ])("makes %s inert: consumed, nothing opened", async (html) => {
    const event = await clickIn(html);
    expect(event.defaultPrevented).toBe(true);
    expect(reached).toBeNull();
    expect(opened).toEqual([]);
  });

  it.each([
    ['<a href="#section">anchor</a>', "a"],
    ['<a href="  #section">anchor after white space</a>', "a"],
    ['<a href="">empty</a>', "a"],
    ['<a href="   ">blank</a>', "a"],
    ["<a>no href</a>", "a"],
    ['<button type="button">button</button>', "button"],
    ['<svg><a href="https://example.com/svg"><text>svg</text></a></svg>', "text"],
  ])("leaves %s alone", async (html, selector) => {
    await clickIn(html, selector);
    expect(reached).toEqual({ defaultPrevented: false });
    expect(opened).toEqual([]);
  });

  it("ignores a refused opener: the click is consumed and nothing else happens", async () => {
    refuseOpener = true;
    const event = await clickIn('<a href="https://example.com">x</a>');
    expect(event.defaultPrevented).toBe(true);
    expect(reached).toBeNull();
  });

  it("stops the click before any capture listener below the document, and is gone once removed", async () => {
    const seen: string[] = [];
    const below = () => seen.push("body capture");
    document.body.addEventListener("click", below, true);
    try {
      await clickIn('<a href="https://example.com/a">a</a>');
      expect(seen).toEqual([]);
      remove();
      await clickIn('<a href="https://example.com/b">b</a>');
      expect(seen).toEqual(["body capture"]);
      expect(opened).toEqual(["https://example.com/a"]);
      expect(reached).toEqual({ defaultPrevented: false });
    } finally {
      document.body.removeEventListener("click", below, true);
    }
  });
});
