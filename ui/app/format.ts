// Formatting shared by the list, the viewer and the update dialog.
import type { Locale } from "./i18n";
import type { Translator } from "./i18n";

const formatters = new Map<string, Intl.DateTimeFormat>();

function formatterFor(locale: string): Intl.DateTimeFormat {
  let formatter = formatters.get(locale);
  if (!formatter) {
    formatter = new Intl.DateTimeFormat(locale, { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });
    formatters.set(locale, formatter);
  }
  return formatter;
}

/** A time text as a short date in the given date locale; text that is no date stays as it is. */
export function formatDate(value: string, locale: string): string {
  const time = Date.parse(value);
  if (Number.isNaN(time)) return value;
  return formatterFor(locale).format(new Date(time));
}

/** "3 items" / "1 item" in English; the number alone in Chinese. */
export function countLabel(count: number, noun: string, locale: Locale): string {
  if (locale === "zh") return String(count);
  return `${count} ${noun}${count === 1 ? "" : "s"}`;
}

/** The parsers name a session without a working folder "Unknown project"; show it translated. */
export function localizeProject(project: string, t: Translator): string {
  return project === "Unknown project" ? t("unknownProject") : project;
}
