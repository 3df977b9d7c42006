// Release notes of an offered update. The manifest's `notes` field is one text for every
// reader; the program's own `notes_i18n` object may add notes per language.
import type { Locale } from "../i18n";
import type { ReleaseNotes, UpdateSummary } from "./state";

/** What the updater plug-in answers a check with, when it offers an update. */
export interface OfferedUpdate {
  version: string;
  date?: string;
  body?: string;
  /** The whole manifest as served. */
  rawJson?: unknown;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function trimmedText(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

/** The per-language notes of a manifest, or null when it has none. */
export function readReleaseNotes(manifest: unknown): ReleaseNotes | null {
  if (!isRecord(manifest)) return null;
  const localized = manifest.notes_i18n;
  if (!isRecord(localized)) return null;
  const notes: ReleaseNotes = {};
  const en = trimmedText(localized.en);
  const zh = trimmedText(localized.zh);
  if (en !== "") notes.en = en;
  if (zh !== "") notes.zh = zh;
  return en === "" && zh === "" ? null : notes;
}

/** The notes to show in a language: its own, else English, else Chinese, else the manifest's. */
export function pickReleaseNotes(summary: UpdateSummary | null | undefined, locale: Locale): string | null {
  if (!summary) return null;
  const candidates = [summary.notes?.[locale], summary.notes?.en, summary.notes?.zh, summary.body];
  for (const candidate of candidates) {
    const text = trimmedText(candidate);
    if (text !== "") return text;
  }
  return null;
}

export function toUpdateSummary(update: OfferedUpdate): UpdateSummary {
  const summary: UpdateSummary = { version: update.version };
  if (typeof update.date === "string" && update.date !== "") summary.date = update.date;
  if (typeof update.body === "string") summary.body = update.body;
  const notes = readReleaseNotes(update.rawJson);
  if (notes) summary.notes = notes;
  return summary;
}
