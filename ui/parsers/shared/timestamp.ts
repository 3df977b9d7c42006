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
    const ms = parseIsoDate(value.trim());
    return ms === undefined ? value : formatInstant(ms) ?? value;
  }
  if (typeof value === "number" && Number.isFinite(value)) {
    const ms = value > MILLISECONDS_THRESHOLD ? value : value * 1000;
    return formatInstant(Math.trunc(ms));
  }
  return undefined;
}

function formatInstant(ms: number): string | undefined {
  if (!(Math.abs(ms) <= MAX_INSTANT_MS)) return undefined;
  return new Date(ms).toISOString();
}

/** Epoch milliseconds of an ISO-8601 date or date-time text, or undefined. */
function parseIsoDate(text: string): number | undefined {
  const match = ISO_DATE.exec(text);
  if (!match) return undefined;
  const [, yearText, monthText, dayText, hourText, minuteText, secondText, fraction, zone] = match;
  const year = Number(yearText);
  const month = monthText === undefined ? 1 : Number(monthText);
  const day = dayText === undefined ? 1 : Number(dayText);
  const hour = hourText === undefined ? 0 : Number(hourText);
  const minute = minuteText === undefined ? 0 : Number(minuteText);
  const second = secondText === undefined ? 0 : Number(secondText);
  const millisecond = fraction === undefined ? 0 : Number(fraction.slice(0, 3).padEnd(3, "0"));
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return undefined;
  if (hour > 23 || minute > 59 || second > 59) return undefined;

  const utc = new Date(0);
  utc.setUTCFullYear(year, month - 1, day);
  utc.setUTCHours(hour, minute, second, millisecond);
  // A date alone is midnight UTC; a date and time without a zone is local time.
  if (hourText === undefined || zone === "Z" || zone === "z") return utc.getTime();
  if (zone === undefined) {
    const local = new Date(0);
    local.setFullYear(year, month - 1, day);
    local.setHours(hour, minute, second, millisecond);
    return local.getTime();
  }
  return utc.getTime() - zoneOffsetMinutes(zone) * 60_000;
}

function zoneOffsetMinutes(zone: string): number {
  const sign = zone.startsWith("-") ? -1 : 1;
  const digits = zone.slice(1).replace(":", "");
  const hours = Number(digits.slice(0, 2));
  const minutes = digits.length > 2 ? Number(digits.slice(2, 4)) : 0;
  return sign * (hours * 60 + minutes);
}

function daysInMonth(year: number, month: number): number {
  // Day 0 of the next month is the last day of this one; 2000 is a leap year, 2001 not.
  return new Date(Date.UTC(isLeapYear(year) ? 2000 : 2001, month, 0)).getUTCDate();
}

function isLeapYear(year: number): boolean {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}
