import { describe, expect, it } from "vitest";
import { LOCALE_STRINGS } from "../locales/index";
import { countLabel, formatDate, localizeProject } from "./format";
import { createTranslator, dateLocale } from "./i18n";

const en = createTranslator("en");
const zh = createTranslator("zh");

describe("the language tables", () => {
  it("hold the same keys, each with a text", () => {
    expect(Object.keys(LOCALE_STRINGS.zh).sort()).toEqual(Object.keys(LOCALE_STRINGS.en).sort());
    for (const table of Object.values(LOCALE_STRINGS)) {
      for (const text of Object.values(table)) expect(text.trim()).not.toBe("");
    }
  });

  it("use the plural marker only in English", () => {
    expect(Object.values(LOCALE_STRINGS.zh).some((text) => text.includes("{s}"))).toBe(false);
  });
});

describe("the translator", () => {
  it("shows a key that no table holds as the key itself, and keeps placeholders without arguments", () => {
    for (const key of ["noSuchKey", "constructor", "toString", "__proto__", "hasOwnProperty"]) {
      expect(en(key)).toBe(key);
      expect(zh(key, { n: 1 })).toBe(key);
    }
    expect(en("loadFailed")).toBe("Could not load this conversation: {error}");
  });

  it.each([
    [0, "0 results for “q”"],
    [1, "1 result for “q”"],
    [2, "2 results for “q”"],
  ])("English resultsFor with %s", (n, text) => {
    expect(en("resultsFor", { n, q: "q" })).toBe(text);
    expect(zh("resultsFor", { n, q: "q" })).toBe(`“q” 的 ${n} 条结果`);
  });

  it.each([
    [1, 1, "Found 1 session in 1 file. Skipped 0 items"],
    [2, 1, "Found 2 sessions in 1 file. Skipped 0 items"],
    [1, 3, "Found 1 session in 3 files. Skipped 0 items"],
  ])("scan summary for %s sessions from %s files", (n, files, start) => {
    expect(en("scanDone", { n, files, bad: countLabel(0, "item", "en") })).toMatch(new RegExp(`^${start} \\(`));
  });

  it("replaces every occurrence literally and leaves inserted values alone", () => {
    expect(en("resultsFor", { n: 2, q: "{n} $& {s}" })).toBe("2 results for “{n} $& {s}”");
    expect(en("msgs", { n: 1 })).toBe("1 msgs");
  });

  it("makes the plural ending without n", () => {
    expect(en("exportSkipped")).toBe("Could not read {n} session{s}; they were skipped.");
    expect(en("hiddenToolRecords", { x: 1 })).toBe("{n} tool records hidden");
  });
});

describe("formatting", () => {
  it("formats a date in the chosen locale and passes other text through", () => {
    const time = "2025-03-04T05:06:00.000Z";
    expect(formatDate(time, dateLocale("en"))).toMatch(/Mar/);
    expect(formatDate(time, dateLocale("zh"))).toMatch(/3月/);
    expect(formatDate("yesterday-ish", "en-US")).toBe("yesterday-ish");
    expect(dateLocale("zh")).toBe("zh-CN");
    expect(dateLocale("en")).toBe("en-US");
  });

  // Built from local time, so the shown hour does not depend on the machine's time zone.
  it.each([
    [new Date(2025, 2, 4, 5, 6), "en-US", /^Mar 4, 05:06\sAM$/],
    [new Date(2025, 11, 24, 17, 9), "en-US", /^Dec 24, 05:09\sPM$/],
    [new Date(2025, 2, 4, 5, 6), "zh-CN", /^3月4日 05:06$/],
  ])("formatDate(%s) in %s has a short month, the day and a two-digit hour and minute", (date, locale, shape) => {
    expect(formatDate(date.toISOString(), locale)).toMatch(shape);
  });

  it.each([
    [0, "en", "0 items"],
    [1, "en", "1 item"],
    [2, "en", "2 items"],
    [1, "zh", "1"],
  ] as const)("countLabel(%s) in %s", (count, locale, text) => {
    expect(countLabel(count, "item", locale)).toBe(text);
  });

  it("translates only the exact unknown-project label", () => {
    expect(localizeProject("Unknown project", zh)).toBe("未知项目");
    expect(localizeProject("unknown project", zh)).toBe("unknown project");
  });
});
