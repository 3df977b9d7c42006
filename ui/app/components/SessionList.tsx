// The sidebar's list: sessions grouped by project, or the search results while a query is typed.
// The grouped list draws only the rows near its visible area, so switching a chip or walking
// with j and k stays quick with thousands of sessions; the search results (at most one
// request's limit) are drawn whole.
import DOMPurify from "dompurify";
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { SessionSummary } from "../../parsers/index";
import type { SearchHit } from "../commands";
import { formatDate, localizeProject } from "../format";
import type { Translator } from "../i18n";
import { layoutRows, revealScrollTop, rowsInBand, SESSION_ROW_HEIGHT } from "../sessionList";
import type { ProjectGroup } from "../sessionList";
import { AgentIcon, agentInfo } from "./AgentIcon";

interface GroupedSessionsProps {
  groups: ProjectGroup[];
  selectedId: string | null;
  onSelect(id: string): void;
  t: Translator;
  dateLocale: string;
}

/** How far beyond the visible area rows are drawn, so a quick scroll finds them ready. */
const OVERSCAN_PX = 600;
/** The viewport assumed while the list has no measured height yet (not laid out). */
const UNMEASURED_VIEWPORT_PX = 1200;

interface Viewport {
  /** The visible area's top, in the rows' coordinates. */
  top: number;
  height: number;
}

export function GroupedSessions({ groups, selectedId, onSelect, t, dateLocale }: GroupedSessionsProps) {
  const layout = useMemo(() => layoutRows(groups), [groups]);
  const rowsRef = useRef<HTMLDivElement | null>(null);
  const [viewport, setViewport] = useState<Viewport>({ top: 0, height: UNMEASURED_VIEWPORT_PX });

  // The scrolling list is the element around the rows.
  const measure = useCallback(() => {
    const rows = rowsRef.current;
    const scroller = rows?.parentElement;
    if (!rows || !scroller) return;
    const top = scroller.getBoundingClientRect().top + scroller.clientTop - rows.getBoundingClientRect().top;
    const height = scroller.clientHeight || UNMEASURED_VIEWPORT_PX;
    setViewport((current) => (current.top === top && current.height === height ? current : { top, height }));
  }, []);

  const empty = groups.length === 0;
  useEffect(() => {
    const scroller = rowsRef.current?.parentElement;
    if (!scroller) return;
    let frame: number | null = null;
    const onScroll = () => {
      frame ??= requestAnimationFrame(() => {
        frame = null;
        measure();
      });
    };
    scroller.addEventListener("scroll", onScroll, { passive: true });
    const resizes = typeof ResizeObserver === "function" ? new ResizeObserver(() => measure()) : null;
    resizes?.observe(scroller);
    return () => {
      scroller.removeEventListener("scroll", onScroll);
      resizes?.disconnect();
      if (frame !== null) cancelAnimationFrame(frame);
    };
  }, [measure, empty]);

  // A shorter list may have moved the scroll position; draw what is there now.
  useLayoutEffect(measure, [measure, layout]);

  // The selected row is brought into view by its nearest edge whenever the selection moves
  // (a click, j or k, a search hit, a scan's choice) and when the list appears again.
  useLayoutEffect(() => {
    const rows = rowsRef.current;
    const scroller = rows?.parentElement;
    const index = selectedId === null ? undefined : layout.rowOf.get(selectedId);
    if (!rows || !scroller || index === undefined || scroller.clientHeight === 0) return;
    const rowsTop = rows.getBoundingClientRect().top - scroller.getBoundingClientRect().top - scroller.clientTop + scroller.scrollTop;
    const top = rowsTop + layout.tops[index]!;
    const next = revealScrollTop(top, top + SESSION_ROW_HEIGHT, scroller.scrollTop, scroller.clientHeight);
    if (next !== null) scroller.scrollTop = next;
    measure();
    // Only a new selection (or a fresh mount) scrolls; list changes alone keep the place.
  }, [selectedId]);

  if (empty) return <p className="list-note">{t("noSessions")}</p>;
  const { first, end } = rowsInBand(layout, viewport.top - OVERSCAN_PX, viewport.top + viewport.height + OVERSCAN_PX);
  // Rows lie end to end, so a row's top is where the one before it ends.
  const edge = (row: number) => (row < layout.rows.length ? layout.tops[row]! : layout.height);
  const above = edge(first);
  const below = layout.height - edge(end);
  return (
    <div className="session-rows" ref={rowsRef} style={{ paddingTop: above, paddingBottom: below }}>
      {layout.rows.slice(first, end).map((row) =>
        row.kind === "label" ? (
          <div className="group-label" key={row.key}>
            {localizeProject(row.project, t)} · {row.count}
          </div>
        ) : (
          <SessionItem
            key={row.key}
            summary={row.summary}
            active={row.summary.id === selectedId}
            onSelect={onSelect}
            t={t}
            dateLocale={dateLocale}
          />
        ),
      )}
    </div>
  );
}

interface SessionItemProps {
  summary: SessionSummary;
  active: boolean;
  onSelect(id: string): void;
  t: Translator;
  dateLocale: string;
}

// Memoised: while a scan merges sources one by one, only the rows that changed render again.
const SessionItem = memo(function SessionItem({ summary, active, onSelect, t, dateLocale }: SessionItemProps) {
  return (
    <button type="button" className={active ? "session-item active" : "session-item"} onClick={() => onSelect(summary.id)}>
      <span className="session-title">{summary.title}</span>
      <span className="session-meta">
        <span className="badge agent-badge">
          <AgentIcon agent={summary.agent} size={13} />
          {agentInfo(summary.agent)?.short ?? summary.agent}
        </span>
        {formatDate(summary.updatedAt, dateLocale)} · {t("msgs", { n: summary.messageCount })}
      </span>
    </button>
  );
});

/** The archive escapes snippets and marks matches; keep nothing but the marks all the same. */
export function safeSnippet(html: string): string {
  return DOMPurify.sanitize(html, { ALLOWED_TAGS: ["mark"], ALLOWED_ATTR: [] });
}

export function searchRowKey(hit: SearchHit): string {
  return `${hit.sessionId}:${hit.messageId}:${hit.messageIndex}`;
}

interface SearchResultsProps {
  query: string;
  hits: SearchHit[];
  searching: boolean;
  indexUpdating: boolean;
  onOpen(hit: SearchHit): void;
  t: Translator;
}

export function SearchResults({ query, hits, searching, indexUpdating, onOpen, t }: SearchResultsProps) {
  return (
    <>
      <div className="group-label results-label">{t("resultsFor", { n: hits.length, q: query })}</div>
      {indexUpdating && <p className="list-note">{t("indexUpdating")}</p>}
      {hits.map((hit) => (
        <button type="button" className="session-item search-hit" key={searchRowKey(hit)} onClick={() => onOpen(hit)}>
          <span className="hit-snippet" dangerouslySetInnerHTML={{ __html: safeSnippet(hit.snippet) }} />
          <span className="session-meta">
            {agentInfo(hit.agent)?.label ?? hit.agent} · {hit.title}
          </span>
        </button>
      ))}
      {!searching && hits.length === 0 && <p className="list-note">{t("noMatches")}</p>}
    </>
  );
}
