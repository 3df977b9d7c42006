// The App's side of the viewer: the recent-session cache and the load of the selected
// session. Loads may overlap; each one takes a token from a counter, and an answer whose
// token a later load has overtaken changes nothing, so a slow answer never replaces a
// newer one, shows a stale error or ends the newer load's loading state.
//
// A kept session remembers the source stamp it was read at. When a scan lists its source
// with another stamp, the kept copy is stale: the open session is read again while its old
// copy stays on screen, so the view keeps the reader's place and the new messages simply
// appear; a stale session that is not open is dropped and read afresh when it is needed.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { RefObject } from "react";
import type { ParsedSession, SessionSummary } from "../../parsers/index";
import { errorText } from "../commands";
import type { ParserPool } from "../parserPool";
import { revealInSession } from "./filters";
import type { ViewerFilters } from "./filters";
import { loadParsedSession, readParsedSession } from "./loadSession";
import type { LoadOptions, SessionLoadContext } from "./loadSession";
import { putRecentSession } from "./recentSessions";
import type { RecentSessions } from "./recentSessions";

export interface ConversationLoaderInput {
  /** The session list, whose stamps tell which kept sessions a scan has made stale. */
  sessions: readonly SessionSummary[];
  selectedId: string | null;
  /** The selected session's summary when it is in the session list. */
  selectedSummary: SessionSummary | null;
  readLogFile(path: string): Promise<string>;
  getPool(): ParserPool;
  /** The jump target as the App's reference holds it when an answer arrives. */
  jumpToRef: RefObject<string | null>;
  updateFilters(update: (filters: ViewerFilters) => ViewerFilters): void;
}

export interface ConversationLoader {
  recentSessions: RecentSessions;
  /** Always the latest cache, for readers outside rendering. */
  recentRef: RefObject<RecentSessions>;
  clearRecentSessions(): void;
  loadingId: string | null;
  loadError: string | null;
  clearLoadError(): void;
  /** The id whose source was read and now holds no session; nothing is kept for it. */
  emptyId: string | null;
  loadParsedSession(summary: SessionSummary, options?: LoadOptions): Promise<ParsedSession | null>;
}

export function useConversationLoader(input: ConversationLoaderInput): ConversationLoader {
  const { sessions, selectedId, selectedSummary, readLogFile, getPool, jumpToRef, updateFilters } = input;
  const [recentSessions, setRecentSessions] = useState<RecentSessions>(() => new Map());
  const recentRef = useRef<RecentSessions>(recentSessions);
  // The source stamp each kept copy was read at; a copy that leaves the cache takes its stamp along.
  const stampsRef = useRef(new WeakMap<ParsedSession, string | undefined>());
  // Clearing a load error asks for the load again, even when the selection did not move.
  const [retries, setRetries] = useState(0);
  const [loadingId, setLoadingId] = useState<string | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [emptyId, setEmptyId] = useState<string | null>(null);
  const inFlightRef = useRef<string | null>(null);
  // The selected session last found to hold nothing, at the stamp it was read at: dropping
  // its kept copy must not read it again while neither the selection nor the stamp moves.
  const emptyAtRef = useRef<{ id: string; stamp: string | undefined } | null>(null);
  const counterRef = useRef(0);

  const setRecent = useCallback((next: RecentSessions) => {
    recentRef.current = next;
    setRecentSessions(next);
  }, []);

  const remember = useCallback(
    (id: string, session: ParsedSession, stamp: string | undefined) => {
      stampsRef.current.set(session, stamp);
      setRecent(putRecentSession(recentRef.current, id, session, id));
    },
    [setRecent],
  );

  const clearRecentSessions = useCallback(() => setRecent(new Map()), [setRecent]);

  const clearLoadError = useCallback(() => {
    setLoadError(null);
    setRetries((count) => count + 1);
  }, []);

  const isStale = useCallback((summary: SessionSummary) => {
    const kept = recentRef.current.get(summary.id);
    return kept === undefined || stampsRef.current.get(kept) !== summary.sourceStamp;
  }, []);

  const context = useMemo<SessionLoadContext>(
    () => ({
      readLogFile,
      pool: getPool,
      recent: () => recentRef.current,
      isStale,
      remember: (summary, session) => remember(summary.id, session, summary.sourceStamp),
    }),
    [readLogFile, getPool, remember, isStale],
  );

  // Stale sessions that are not open leave the cache; the open one is refreshed below.
  useEffect(() => {
    const kept = recentRef.current;
    if (kept.size === 0) return;
    const stale = new Set<string>();
    for (const summary of sessions) {
      if (summary.id !== selectedId && kept.has(summary.id) && isStale(summary)) stale.add(summary.id);
    }
    if (stale.size === 0) return;
    setRecent(new Map([...kept].filter(([id]) => !stale.has(id))));
  }, [sessions, selectedId, isStale, setRecent]);

  useEffect(() => {
    if (emptyAtRef.current?.id !== selectedId) emptyAtRef.current = null;
    if (selectedId === null || !selectedSummary || inFlightRef.current === selectedId) return;
    if (recentSessions.has(selectedId) && !isStale(selectedSummary)) return;
    if (emptyAtRef.current && emptyAtRef.current.stamp === selectedSummary.sourceStamp) return;
    const id = selectedId;
    const summary = selectedSummary;
    emptyAtRef.current = null;
    inFlightRef.current = id;
    const token = ++counterRef.current;
    const overtaken = () => counterRef.current !== token;
    setLoadingId(id);
    setLoadError(null);
    setEmptyId(null);
    readParsedSession(context, summary, "embedded")
      .then(
        (session) => {
          if (overtaken()) return;
          if (!session) {
            // A kept copy of a source that now holds no session is not shown any longer.
            emptyAtRef.current = { id, stamp: summary.sourceStamp };
            if (recentRef.current.has(id)) setRecent(new Map([...recentRef.current].filter(([key]) => key !== id)));
            setEmptyId(id);
            return;
          }
          const target = jumpToRef.current;
          updateFilters((filters) => revealInSession(session, target, filters));
          remember(id, session, summary.sourceStamp);
        },
        (failure: unknown) => {
          if (!overtaken()) setLoadError(errorText(failure));
        },
      )
      .finally(() => {
        if (overtaken()) return;
        inFlightRef.current = null;
        setLoadingId(null);
      });
  }, [selectedId, selectedSummary, recentSessions, retries, context, jumpToRef, updateFilters, remember, isStale, setRecent]);

  const load = useCallback(
    (summary: SessionSummary, options: LoadOptions = {}) => loadParsedSession(summary, options, context),
    [context],
  );

  return {
    recentSessions,
    recentRef,
    clearRecentSessions,
    loadingId,
    loadError,
    clearLoadError,
    emptyId,
    loadParsedSession: load,
  };
}
