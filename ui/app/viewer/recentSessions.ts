// The parsed sessions kept in memory for the viewer and export: the last eight loaded, in
// the order they were stored. Viewing a kept session does not renew its place.
import type { ParsedSession } from "../../parsers/index";

export const RECENT_SESSION_LIMIT = 8;

export type RecentSessions = ReadonlyMap<string, ParsedSession>;

/** A new cache with `session` stored as the newest entry; the oldest others leave first. */
export function putRecentSession(
  cache: RecentSessions,
  id: string,
  session: ParsedSession,
  protectedId: string | null,
): Map<string, ParsedSession> {
  const next = new Map(cache);
  next.delete(id);
  next.set(id, session);
  for (const key of [...next.keys()]) {
    if (next.size <= RECENT_SESSION_LIMIT) break;
    if (key !== protectedId) next.delete(key);
  }
  return next;
}
