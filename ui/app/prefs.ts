// The user's five preferences, kept as text in the web view's local storage. Every read
// treats a storage failure or an unexpected value as absent; every write swallows failures,
// so a page without working storage simply runs on its defaults.
import type { Locale } from "./i18n";

export type Theme = "light" | "dark";

export interface ViewerFilters {
  hideTools: boolean;
  hideThinking: boolean;
}

const KEYS = {
  theme: "tv.theme",
  lang: "tv.lang",
  sidebarCollapsed: "tv.sidebarCollapsed",
  hideToolCalls: "tv.hideToolCalls",
  hideThinking: "tv.hideThinking",
} as const;

function readStored(key: string): string | null {
  try {
    return globalThis.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeStored(key: string, value: string): void {
  try {
    globalThis.localStorage.setItem(key, value);
  } catch {
    // Storage full or unavailable: the page's state stays the truth for this run.
  }
}

function readFlag(key: string): boolean {
  return readStored(key) === "true";
}

function writeFlag(key: string, value: boolean): void {
  writeStored(key, value ? "true" : "false");
}

function systemLanguage(): string {
  try {
    return globalThis.navigator?.language ?? "";
  } catch {
    return "";
  }
}

function systemPrefersDark(): boolean {
  try {
    return globalThis.matchMedia?.("(prefers-color-scheme: dark)").matches === true;
  } catch {
    return false;
  }
}

export function readLocale(): Locale {
  const stored = readStored(KEYS.lang);
  if (stored === "en" || stored === "zh") return stored;
  return systemLanguage().toLowerCase().startsWith("zh") ? "zh" : "en";
}

export function saveLocale(locale: Locale): void {
  writeStored(KEYS.lang, locale);
}

export function readTheme(): Theme {
  const stored = readStored(KEYS.theme);
  if (stored === "light" || stored === "dark") return stored;
  return systemPrefersDark() ? "dark" : "light";
}

export function saveTheme(theme: Theme): void {
  writeStored(KEYS.theme, theme);
}

export function readSidebarCollapsed(): boolean {
  return readFlag(KEYS.sidebarCollapsed);
}

export function saveSidebarCollapsed(collapsed: boolean): void {
  writeFlag(KEYS.sidebarCollapsed, collapsed);
}

export function readViewerFilters(): ViewerFilters {
  return { hideTools: readFlag(KEYS.hideToolCalls), hideThinking: readFlag(KEYS.hideThinking) };
}

export function saveHideToolCalls(hide: boolean): void {
  writeFlag(KEYS.hideToolCalls, hide);
}

export function saveHideThinking(hide: boolean): void {
  writeFlag(KEYS.hideThinking, hide);
}
