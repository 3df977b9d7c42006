// The App's side of the viewer: the recent-session cache and the load of the selected
// session. Loads may overlap; each one takes a token from a counter, and an answer whose
// token a later load has overtaken changes nothing, so a slow answer never replaces a
// newer one, shows a stale error or ends the newer load's loading state.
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
  const { selectedId, selectedSummary, readLogFile, getPool, jumpToRef, updateFilters } = input;
  const [recentSessions, setRecentSessions] = useState<RecentSessions>(() => new Map());
  const recentRef = useRef<RecentSessions>(recentSessions);
  const [loadingId, setLoadingId] = useState<string | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [emptyId, setEmptyId] = useState<string | null>(null);
  const inFlightRef = useRef<string | null>(null);
  const counterRef = useRef(0);

  const remember = useCallback((id: string, session: ParsedSession) => {
    recentRef.current = putRecentSession(recentRef.current, id, session, id);
    setRecentSessions(recentRef.current);
  }, []);

  const clearRecentSessions = useCallback(() => {
    recentRef.current = new Map();
    setRecentSessions(recentRef.current);
  }, []);

  const clearLoadError = useCallback(() => setLoadError(null), []);

  const context = useMemo<SessionLoadContext>(
    () => ({ readLogFile, pool: getPool, recent: () => recentRef.current, remember }),
    [readLogFile, getPool, remember],
  );

  useEffect(() => {
    if (selectedId === null || !selectedSummary || recentSessions.has(selectedId) || inFlightRef.current === selectedId) return;
    const id = selectedId;
    inFlightRef.current = id;
    const token = ++counterRef.current;
    const overtaken = () => counterRef.current !== token;
    setLoadingId(id);
    setLoadError(null);
    setEmptyId(null);
    readParsedSession(context, selectedSummary, "embedded")
      .then(
        (session) => {
          if (overtaken()) return;
          if (!session) {
            setEmptyId(id);
            return;
          }
          const target = jumpToRef.current;
          updateFilters((filters) => revealInSession(session, target, filters));
          remember(id, session);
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
  }, [selectedId, selectedSummary, recentSessions, context, jumpToRef, updateFilters, remember]);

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
