// The translator: every visible text passes through it. A key that the table lacks shows
// as the key itself, so a missing text is visible rather than blank.
import { LOCALE_STRINGS } from "../locales/index";
import type { Locale } from "../locales/index";

export type { Locale };
export type TranslateArgs = Record<string, string | number>;
export type Translator = (key: string, args?: TranslateArgs) => string;

const PLACEHOLDER = /\{(\w+)\}/g;

function pluralEnding(count: unknown): string {
  return Number(count) === 1 ? "" : "s";
}

/**
 * Fills the placeholders in one pass over the template, so a value that itself contains
 * braces (a search query, an error text) is inserted as it is and never expanded again.
 */
function fill(template: string, args: TranslateArgs): string {
  return template.replace(PLACEHOLDER, (whole, name: string, offset: number) => {
    if (Object.prototype.hasOwnProperty.call(args, name)) return String(args[name]);
    if (name !== "s") return whole;
    // The scan summary counts files separately from sessions: "file{s}" follows `files`.
    if ("files" in args && template.slice(Math.max(0, offset - 4), offset) === "file") {
      return pluralEnding(args.files);
    }
    return pluralEnding(args.n);
  });
}

export function createTranslator(locale: Locale): Translator {
  const table = LOCALE_STRINGS[locale] as Record<string, string | undefined>;
  return (key, args) => {
    // Only the table's own keys count: a key such as "constructor" must not find the
    // object's inherited members.
    const text = Object.prototype.hasOwnProperty.call(table, key) ? (table[key] ?? key) : key;
    return args ? fill(text, args) : text;
  };
}

export function dateLocale(locale: Locale): "zh-CN" | "en-US" {
  return locale === "zh" ? "zh-CN" : "en-US";
}
