// The pre-paint script runs as a plain script before anything else; run it the same way
// against a stand-in window and check what it leaves on the root element.
import { readFileSync } from "node:fs";
import { runInNewContext } from "node:vm";
import { describe, expect, it } from "vitest";

const script = readFileSync(new URL("../public/theme-init.js", import.meta.url), "utf8");

type Storage = "throws" | Record<string, string>;

function run(storage: Storage, prefersDark: boolean | "throws" | "missing"): string | undefined {
  const attributes: Record<string, string> = {};
  const window: Record<string, unknown> = {};
  Object.defineProperty(window, "localStorage", {
    get() {
      if (storage === "throws") throw new Error("SecurityError: storage is disabled");
      return { getItem: (key: string) => storage[key] ?? null };
    },
  });
  if (prefersDark !== "missing") {
    window.matchMedia = (query: string) => {
      if (prefersDark === "throws") throw new Error("no media queries");
      return { matches: query === "(prefers-color-scheme: dark)" && prefersDark };
    };
  }
  const document = { documentElement: { setAttribute: (name: string, value: string) => (attributes[name] = value) } };
  runInNewContext(script, { window, document });
  return attributes["data-theme"];
}

describe("theme-init", () => {
  it.each<[string, Storage, boolean | "throws" | "missing", string | undefined]>([
    ["a stored light theme wins over a dark system", { "tv.theme": "light" }, true, "light"],
    ["a stored dark theme wins over a light system", { "tv.theme": "dark" }, false, "dark"],
    ["nothing stored on a dark system", {}, true, "dark"],
    ["nothing stored on a light system", {}, false, "light"],
    ["a stored value in another case counts as absent", { "tv.theme": "Dark" }, false, "light"],
    ["another word counts as absent", { "tv.theme": "sepia" }, true, "dark"],
    ["no media-query facility counts as not preferring dark", {}, "missing", "light"],
    ["a throwing media query counts as not preferring dark", {}, "throws", "light"],
    ["storage that throws sets nothing", "throws", true, undefined],
  ])("%s", (_name, storage, prefersDark, expected) => {
    expect(run(storage, prefersDark)).toBe(expected);
  });
});

describe("the page's document", () => {
  const html = readFileSync(new URL("../index.html", import.meta.url), "utf8");

  it("loads the theme script as a plain blocking script before the main module", () => {
    const scripts = [...html.matchAll(/<script\b([^>]*)>/g)].map((match) => match[1]!.trim());
    expect(scripts).toEqual(['src="./theme-init.js"', 'type="module" src="./app/main.tsx"']);
    expect(html).toMatch(/<html lang="en">/);
    expect(html).toMatch(/<title>Talvora — Local AI Session Archive<\/title>/);
    expect(html).toMatch(/<body>\s*<div id="root"><\/div>\s*<\/body>/);
  });
});
