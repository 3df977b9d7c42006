// Derived views of the session list: sorted, filtered by agent, grouped by project.
import type { SessionSummary } from "../parsers/index";
import { sortByUpdatedDesc } from "./reconcile";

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
