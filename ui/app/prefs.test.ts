import { afterEach, describe, expect, it, vi } from "vitest";
import * as prefs from "./prefs";

function useStorage(values: Record<string, string>, options: { throws?: boolean } = {}) {
  const store = new Map(Object.entries(values));
  const storage = {
    getItem: (key: string) => {
      if (options.throws) throw new Error("SecurityError");
      return store.get(key) ?? null;
    },
    setItem: (key: string, value: string) => {
      if (options.throws) throw new Error("QuotaExceededError");
      store.set(key, value);
    },
  };
  vi.stubGlobal("localStorage", storage);
  return store;
}

function useSystem(language: string | undefined, prefersDark: boolean | null) {
  vi.stubGlobal("navigator", language === undefined ? {} : { language });
  vi.stubGlobal("matchMedia", prefersDark === null ? undefined : () => ({ matches: prefersDark }));
}

afterEach(() => vi.unstubAllGlobals());

describe("preference readers", () => {
  it.each([
    ["light", true, "light"],
    ["dark", false, "dark"],
    ["Dark", false, "light"],
    ["blue", true, "dark"],
    [undefined, true, "dark"],
  ])("tv.theme %s with dark system %s gives %s", (stored, dark, theme) => {
    useStorage(stored === undefined ? {} : { "tv.theme": stored });
    useSystem("en-US", dark);
    expect(prefs.readTheme()).toBe(theme);
  });

  it("treats a missing media-query facility as not preferring dark", () => {
    useStorage({});
    useSystem("en", null);
    expect(prefs.readTheme()).toBe("light");
  });

  it.each([
    ["zh", "en-US", "zh"],
    ["en", "zh-CN", "en"],
    ["fr", "ZH-tw", "zh"],
    ["EN", "zh", "zh"],
    [undefined, "de-DE", "en"],
    [undefined, undefined, "en"],
  ])("tv.lang %s with web view language %s gives %s", (stored, language, locale) => {
    useStorage(stored === undefined ? {} : { "tv.lang": stored });
    useSystem(language, false);
    expect(prefs.readLocale()).toBe(locale);
  });

  it.each([
    ["true", true],
    ["TRUE", false],
    ["1", false],
    ["false", false],
  ])("flags are on only for the exact text: %s", (stored, on) => {
    useStorage({ "tv.sidebarCollapsed": stored, "tv.hideToolCalls": stored, "tv.hideThinking": stored });
    expect(prefs.readSidebarCollapsed()).toBe(on);
    expect(prefs.readViewerFilters()).toEqual({ hideTools: on, hideThinking: on });
  });

  it("gives defaults and swallows writes when storage throws", () => {
    useStorage({}, { throws: true });
    useSystem("zh-CN", true);
    expect(prefs.readTheme()).toBe("dark");
    expect(prefs.readLocale()).toBe("zh");
    expect(prefs.readSidebarCollapsed()).toBe(false);
    expect(() => {
      prefs.saveTheme("light");
      prefs.saveLocale("en");
      prefs.saveSidebarCollapsed(true);
      prefs.saveHideToolCalls(true);
      prefs.saveHideThinking(true);
    }).not.toThrow();
  });

  it("stores flags as true and false", () => {
    const store = useStorage({});
    prefs.saveSidebarCollapsed(true);
    prefs.saveHideThinking(false);
    prefs.saveLocale("zh");
    expect(Object.fromEntries(store)).toEqual({ "tv.sidebarCollapsed": "true", "tv.hideThinking": "false", "tv.lang": "zh" });
  });
});
