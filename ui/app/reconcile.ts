// Pure pieces of the scan: deciding which listed sources need parsing, and folding newly
// parsed summaries into the session list.
import { PARSER_VERSION } from "../parsers/index";
import type { LogFileEntry, SessionSummary } from "../parsers/index";
import type { SourceState } from "./commands";

export interface Reconciliation {
  /** Listed entries that must be parsed, in listing order. */
  dirty: LogFileEntry[];
  /** Snapshot summaries whose source is still listed, in snapshot order. */
  visible: SessionSummary[];
  /** The path of every listed entry, in listing order. */
  keepSourceKeys: string[];
}

/** The key under which a summary's source is listed. */
export function summarySourceKey(summary: SessionSummary): string {
  return summary.sourceKey || summary.filePath;
}

export function reconcileSnapshot(
  entries: LogFileEntry[],
  summaries: SessionSummary[],
  sources: SourceState[],
  parserVersion: number = PARSER_VERSION,
): Reconciliation {
  const states = new Map<string, SourceState>();
  for (const state of sources) states.set(state.sourceKey, state);

  const dirty = entries.filter((entry) => {
    const state = states.get(entry.path);
    return !state || String(state.sourceStamp) !== String(entry.stamp) || state.parserVersion !== parserVersion;
  });
  const listed = new Set(entries.map((entry) => entry.path));
  const visible = summaries.filter((summary) => listed.has(summarySourceKey(summary)));
  return { dirty, visible, keepSourceKeys: entries.map((entry) => entry.path) };
}

const collator = new Intl.Collator();

/** Negative when `a` is listed before `b`: newer first. */
const newerFirst = (a: SessionSummary, b: SessionSummary) => collator.compare(b.updatedAt, a.updatedAt);

/** Sorts by `updatedAt`, newest first; Array.prototype.sort is stable. */
export function sortByUpdatedDesc(list: readonly SessionSummary[]): SessionSummary[] {
  return [...list].sort(newerFirst);
}

export function mergeSummaries(list: SessionSummary[], added: SessionSummary[]): SessionSummary[] {
  if (added.length === 0) return list;
  const merged = [...list];
  const positions = new Map<string, number>();
  merged.forEach((summary, index) => positions.set(summary.id, index));
  for (const summary of added) {
    const at = positions.get(summary.id);
    if (at === undefined) {
      positions.set(summary.id, merged.length);
      merged.push(summary);
    } else {
      merged[at] = summary;
    }
  }
  return sortByUpdatedDesc(merged);
}

/** One parsed source's change to the list: an old entry to drop and/or a summary to merge. */
export interface ListChange {
  dropId: string | null;
  summary: SessionSummary | null;
}

/**
 * The list after applying `changes` one by one, each dropping its old entry and then
 * merging its summary as `mergeSummaries` does, with the same result, ties included.
 * Once the list is sorted (a scan's list is, after its first merge), each summary is put in
 * place by a binary search instead of sorting the whole list again, so a scan can apply a
 * frame's worth of results to thousands of sessions cheaply.
 */
export function applyListChanges(list: SessionSummary[], changes: readonly ListChange[]): SessionSummary[] {
  if (changes.length === 0) return list;
  let current = list;
  let sorted: SessionSummary[] | null = isSorted(list) ? [...list] : null;
  for (const { dropId, summary } of changes) {
    if (dropId !== null) {
      if (sorted) {
        for (let at = sorted.length - 1; at >= 0; at--) if (sorted[at]!.id === dropId) sorted.splice(at, 1);
      } else {
        current = current.filter((item) => item.id !== dropId);
      }
    }
    if (!summary) continue;
    if (sorted) insertSorted(sorted, summary);
    else sorted = mergeSummaries(current, [summary]);
  }
  return sorted ?? current;
}

function isSorted(list: readonly SessionSummary[]): boolean {
  for (let at = 1; at < list.length; at++) if (newerFirst(list[at - 1]!, list[at]!) > 0) return false;
  return true;
}

/** The first index in [low, high) where `before` fails; `before` must hold for a leading part of the range only. */
export function partitionPoint(low: number, high: number, before: (index: number) => boolean): number {
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (before(middle)) low = middle + 1;
    else high = middle;
  }
  return low;
}

/** First index whose entry is not listed before `summary` (or, with `after`, not beside it either). */
function bound(list: readonly SessionSummary[], summary: SessionSummary, after: boolean): number {
  return partitionPoint(0, list.length, (index) => {
    const order = newerFirst(list[index]!, summary);
    return order < 0 || (after && order === 0);
  });
}

// A stable sort after replacing the entry at index i keeps it after the equal entries that
// stood before it and ahead of those after it; an appended summary goes after all equal ones.
function insertSorted(list: SessionSummary[], summary: SessionSummary): void {
  let at = -1;
  for (let index = list.length - 1; index >= 0; index--) {
    if (list[index]!.id === summary.id) {
      at = index;
      break;
    }
  }
  if (at >= 0) list.splice(at, 1);
  const upper = bound(list, summary, true);
  const place = at < 0 ? upper : Math.max(bound(list, summary, false), Math.min(at, upper));
  list.splice(place, 0, summary);
}
