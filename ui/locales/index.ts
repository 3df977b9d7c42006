// The interface's two language tables.
import { en } from "./en";
import type { LocaleKey } from "./en";
import { zh } from "./zh";

export type Locale = "en" | "zh";
export type { LocaleKey };

export const LOCALE_STRINGS: Record<Locale, Record<LocaleKey, string>> = { en, zh };
