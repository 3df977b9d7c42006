import { describe, expect, it } from "vitest";
import { parsedSession } from "../testSupport";
import { putRecentSession, RECENT_SESSION_LIMIT } from "./recentSessions";
import type { RecentSessions } from "./recentSessions";

const session = (name: string) => parsedSession(`/s/${name}.jsonl`);

function fill(names: string[]): RecentSessions {
  return names.reduce<RecentSessions>((cache, name) => putRecentSession(cache, name, session(name), name), new Map());
}

describe("putRecentSession", () => {
  it("evicts the first stored session when a ninth arrives, however recently it was read", () => {
    const eight = fill(["s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8"]);
    eight.get("s1"); // viewing does not renew a place
    const nine = putRecentSession(eight, "s9", session("s9"), "s9");
    expect([...nine.keys()]).toEqual(["s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9"]);
    expect(nine.size).toBe(RECENT_SESSION_LIMIT);
    expect(eight.size).toBe(8);
  });

  it("stores a session again as the newest entry, with the new value", () => {
    const cache = fill(["a", "b", "c"]);
    const fresh = parsedSession("/s/a-again.jsonl");
    const next = putRecentSession(cache, "a", fresh, "a");
    expect([...next.keys()]).toEqual(["b", "c", "a"]);
    expect(next.get("a")).toBe(fresh);
  });

  it("never evicts the protected id, even when it is the oldest", () => {
    const full = fill(["p", "b", "c", "d", "e", "f", "g", "h"]);
    const next = putRecentSession(full, "i", session("i"), "p");
    expect([...next.keys()]).toEqual(["p", "c", "d", "e", "f", "g", "h", "i"]);
  });
});
