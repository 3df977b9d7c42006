import { describe, expect, it } from "vitest";
import { pickReleaseNotes, readReleaseNotes, toUpdateSummary } from "./notes";
import type { ReleaseNotes, UpdateSummary } from "./state";

describe("readReleaseNotes", () => {
  it.each<[string, unknown, ReleaseNotes | null]>([
    ["both languages, trimmed", { notes_i18n: { en: "  Fixes\n", zh: "\t修复 " } }, { en: "Fixes", zh: "修复" }],
    ["only Chinese", { notes_i18n: { zh: "修复" } }, { zh: "修复" }],
    ["an empty language is left out", { notes_i18n: { en: "   ", zh: "修复" } }, { zh: "修复" }],
    ["both empty", { notes_i18n: { en: "", zh: " " } }, null],
    ["non-text values count as empty", { notes_i18n: { en: 3, zh: ["x"] } }, null],
    ["a non-text beside a text", { notes_i18n: { en: { text: "x" }, zh: "修复" } }, { zh: "修复" }],
    ["other languages are ignored", { notes_i18n: { fr: "Corrections" } }, null],
    ["notes_i18n is a text", { notes_i18n: "Fixes" }, null],
    ["notes_i18n is an array", { notes_i18n: ["Fixes"] }, null],
    ["notes_i18n is null", { notes_i18n: null }, null],
    ["no notes_i18n", { notes: "Fixes" }, null],
    ["the manifest is no object", "Fixes", null],
    ["the manifest is absent", undefined, null],
    ["the manifest is an array", [{ notes_i18n: { en: "x" } }], null],
  ])("%s", (_name, manifest, expected) => {
    expect(readReleaseNotes(manifest)).toEqual(expected);
  });
});

describe("pickReleaseNotes", () => {
  const both: UpdateSummary = { version: "1", notes: { en: "English", zh: "中文" }, body: "Body" };
  const onlyZh: UpdateSummary = { version: "1", notes: { zh: "中文" } };
  const onlyEn: UpdateSummary = { version: "1", notes: { en: "English" }, body: "Body" };
  const onlyBody: UpdateSummary = { version: "1", body: "  Body\n" };
  const blankBody: UpdateSummary = { version: "1", body: "  " };
  const nothing: UpdateSummary = { version: "1" };

  it.each<[string, UpdateSummary | null, "en" | "zh", string | null]>([
    ["English in English", both, "en", "English"],
    ["Chinese in Chinese", both, "zh", "中文"],
    ["the Chinese notes in the English interface", onlyZh, "en", "中文"],
    ["the English notes in the Chinese interface", onlyEn, "zh", "English"],
    ["the manifest's notes in English", onlyBody, "en", "Body"],
    ["the manifest's notes in Chinese", onlyBody, "zh", "Body"],
    ["a blank body gives nothing", blankBody, "en", null],
    ["nothing at all", nothing, "zh", null],
    ["no summary", null, "en", null],
  ])("%s", (_name, summary, locale, expected) => {
    expect(pickReleaseNotes(summary, locale)).toBe(expected);
  });
});

describe("toUpdateSummary", () => {
  it("keeps the offer's fields and adds notes only when the manifest has some", () => {
    expect(
      toUpdateSummary({
        version: "0.3.0",
        date: "2026-12-01T10:00:00Z",
        body: "Fixes",
        rawJson: { version: "0.3.0", notes: "Fixes", notes_i18n: { zh: "修复" } },
      }),
    ).toEqual({ version: "0.3.0", date: "2026-12-01T10:00:00Z", body: "Fixes", notes: { zh: "修复" } });
    expect(toUpdateSummary({ version: "0.3.0", rawJson: { notes_i18n: { en: " " } } })).toEqual({ version: "0.3.0" });
    expect(toUpdateSummary({ version: "0.3.0", date: "" })).toEqual({ version: "0.3.0" });
  });
});
