// Times reach the page as ISO-8601 text where the log's time reads as a date. Only ISO
// forms are read as dates: the web view's lenient date reader differs between engines and
// would turn ordinary words into dates, so any other text passes through unchanged.

const ISO_DATE =
  /^([+-]\d{6}|\d{4})(?:-(\d{2})(?:-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?)?)?)?$/;

/** Milliseconds either side of the epoch that a date can hold. */
const MAX_INSTANT_MS = 8.64e15;

/** Numbers above this are milliseconds; smaller ones are seconds. */
const MILLISECONDS_THRESHOLD = 1e12;

/**
 * The value's instant as UTC ISO text (2023-11-14T22:13:20.000Z), the text itself when it
 * is no date, or undefined for anything that gives no time (empty text, non-finite
 * number, other JSON values).
 */
export function normalizeTimestamp(value: unknown): string | undefined {
  if (typeof value === "string") {
    if (value.length === 0) return undefined;
    if (isCanonicalUtc(value)) return value;
    return isoDateText(value.trim()) ?? value;
  }
  if (typeof value === "number" && Number.isFinite(value)) {
    const ms = value > MILLISECONDS_THRESHOLD ? value : value * 1000;
    return formatInstant(Math.trunc(ms));
  }
  return undefined;
}

/**
 * Whether the text is already in the output form with valid fields, as most logs write
 * their times: then it is returned as it is, without parsing or copying.
 */
function isCanonicalUtc(text: string): boolean {
  if (text.length !== 24 || text.charCodeAt(23) !== 0x5a /* Z */) return false;
  for (let i = 0; i < 23; i += 1) {
    const code = text.charCodeAt(i);
    const separator = CANONICAL_SEPARATORS[i];
    if (separator === undefined ? code < 0x30 || code > 0x39 : code !== separator) return false;
  }
  const year = digitsAt(text, 0, 4);
  const month = digitsAt(text, 5, 2);
  const day = digitsAt(text, 8, 2);
  return (
    month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month) &&
    digitsAt(text, 11, 2) <= 23 && digitsAt(text, 14, 2) <= 59 && digitsAt(text, 17, 2) <= 59
  );
}

/** The decimal value of `count` digits starting at `from` (already known to be digits). */
function digitsAt(text: string, from: number, count: number): number {
  let value = 0;
  for (let i = from; i < from + count; i += 1) value = value * 10 + (text.charCodeAt(i) - 0x30);
  return value;
}

// Position → the separator expected there in YYYY-MM-DDTHH:MM:SS.mmm; digits elsewhere.
const CANONICAL_SEPARATORS: (number | undefined)[] = (() => {
  const separators: (number | undefined)[] = new Array(23).fill(undefined);
  for (const [index, char] of [[4, "-"], [7, "-"], [10, "T"], [13, ":"], [16, ":"], [19, "."]] as const) {
    separators[index] = char.charCodeAt(0);
  }
  return separators;
})();

function formatInstant(ms: number): string | undefined {
  if (!(Math.abs(ms) <= MAX_INSTANT_MS)) return undefined;
  return new Date(ms).toISOString();
}

/** The UTC ISO text of an ISO-8601 date or date-time text, or undefined when it is none. */
function isoDateText(text: string): string | undefined {
  const match = ISO_DATE.exec(text);
  if (!match) return undefined;
  const [, yearText = "", monthText, dayText, hourText, minuteText, secondText, fraction, zone] = match;
  const year = Number(yearText);
  const month = monthText === undefined ? 1 : Number(monthText);
  const day = dayText === undefined ? 1 : Number(dayText);
  const hour = hourText === undefined ? 0 : Number(hourText);
  const minute = minuteText === undefined ? 0 : Number(minuteText);
  const second = secondText === undefined ? 0 : Number(secondText);
  const millisecond = fraction === undefined ? 0 : Number(fraction.slice(0, 3).padEnd(3, "0"));
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return undefined;
  if (hour > 23 || minute > 59 || second > 59) return undefined;

  // A date alone is midnight UTC; a date and time without a zone is local time.
  const isUtc = hourText === undefined || zone === "Z" || zone === "z";
  if (isUtc && yearText.length === 4) {
    // Already the output's fields: rewriting them skips the Date arithmetic, which would
    // otherwise dominate the time spent on a log's timestamps.
    const pad = (n: number, width = 2) => String(n).padStart(width, "0");
    return `${yearText}-${pad(month)}-${pad(day)}T${pad(hour)}:${pad(minute)}:${pad(second)}.${pad(millisecond, 3)}Z`;
  }
  const date = new Date(0);
  if (isUtc || zone !== undefined) {
    date.setUTCFullYear(year, month - 1, day);
    date.setUTCHours(hour, minute, second, millisecond);
  } else {
    date.setFullYear(year, month - 1, day);
    date.setHours(hour, minute, second, millisecond);
  }
  const offset = zone === undefined || isUtc ? 0 : zoneOffsetMinutes(zone);
  return formatInstant(date.getTime() - offset * 60_000);
}

function zoneOffsetMinutes(zone: string): number {
  const sign = zone.startsWith("-") ? -1 : 1;
  const digits = zone.slice(1).replace(":", "");
  const hours = Number(digits.slice(0, 2));
  const minutes = digits.length > 2 ? Number(digits.slice(2, 4)) : 0;
  return sign * (hours * 60 + minutes);
}

const DAYS_IN_MONTH = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

function daysInMonth(year: number, month: number): number {
  if (month === 2 && isLeapYear(year)) return 29;
  return DAYS_IN_MONTH[month - 1] ?? 31;
}

function isLeapYear(year: number): boolean {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}
