// Derived views of the session list: sorted, filtered by agent, grouped by project.
import type { SessionSummary } from "../parsers/index";
import { partitionPoint, sortByUpdatedDesc } from "./reconcile";

export interface ProjectGroup {
  project: string;
  sessions: SessionSummary[];
}

export function filterByAgent(sorted: readonly SessionSummary[], filter: string): SessionSummary[] {
  return filter === "all" ? [...sorted] : sorted.filter((summary) => summary.agent === filter);
}

/** Groups in the order their project first occurs; each keeps the list's order. */
export function groupByProject(list: readonly SessionSummary[]): ProjectGroup[] {
  const groups = new Map<string, ProjectGroup>();
  for (const summary of list) {
    let group = groups.get(summary.project);
    if (!group) {
      group = { project: summary.project, sessions: [] };
      groups.set(summary.project, group);
    }
    group.sessions.push(summary);
  }
  return [...groups.values()];
}

export function presentAgents(detected: ReadonlySet<string> | null, list: readonly SessionSummary[]): Set<string> {
  const present = new Set(detected ?? []);
  for (const summary of list) present.add(summary.agent);
  return present;
}

export { sortByUpdatedDesc };

// The grouped list is drawn as a window over fixed-height rows, so only the rows near the
// visible area exist in the page however many sessions there are. The heights are the
// stylesheet's (.session-rows rows).
export const GROUP_LABEL_HEIGHT = 32;
export const SESSION_ROW_HEIGHT = 60;

export type ListRow =
  | { kind: "label"; key: string; project: string; count: number }
  | { kind: "session"; key: string; summary: SessionSummary };

export interface RowLayout {
  rows: ListRow[];
  /** The top of each row, from the top of the first. */
  tops: number[];
  height: number;
  /** Row index of each session id. */
  rowOf: Map<string, number>;
}

export function rowHeight(row: ListRow): number {
  return row.kind === "label" ? GROUP_LABEL_HEIGHT : SESSION_ROW_HEIGHT;
}

/** Each group's label followed by its sessions, with every row's place. */
export function layoutRows(groups: readonly ProjectGroup[]): RowLayout {
  const rows: ListRow[] = [];
  for (const group of groups) {
    rows.push({ kind: "label", key: `project:${group.project}`, project: group.project, count: group.sessions.length });
    for (const summary of group.sessions) rows.push({ kind: "session", key: `session:${summary.id}`, summary });
  }
  const tops: number[] = [];
  const rowOf = new Map<string, number>();
  let height = 0;
  rows.forEach((row, index) => {
    tops.push(height);
    height += rowHeight(row);
    if (row.kind === "session") rowOf.set(row.summary.id, index);
  });
  return { rows, tops, height, rowOf };
}

/** The rows [first, end) that reach into the band from `from` to `to` (in the rows' coordinates). */
export function rowsInBand(layout: RowLayout, from: number, to: number): { first: number; end: number } {
  const { rows, tops } = layout;
  // First row whose bottom lies below `from`, then the first after it that starts at or below `to`.
  const first = partitionPoint(0, rows.length, (index) => tops[index]! + rowHeight(rows[index]!) <= from);
  const end = partitionPoint(first, rows.length, (index) => tops[index]! < to);
  return { first, end };
}

/**
 * The scroll position that brings the span [top, bottom) into a viewport of `height` at
 * `scrollTop` by its nearest edge, or null when it is already wholly in view.
 */
export function revealScrollTop(top: number, bottom: number, scrollTop: number, height: number): number | null {
  if (top < scrollTop) return top;
  if (bottom > scrollTop + height) return Math.min(top, bottom - height);
  return null;
}
