// The sidebar's list: sessions grouped by project, or the search results while a query is typed.
import DOMPurify from "dompurify";
import { memo } from "react";
import type { SessionSummary } from "../../parsers/index";
import type { SearchHit } from "../commands";
import { formatDate, localizeProject } from "../format";
import type { Translator } from "../i18n";
import type { ProjectGroup } from "../sessionList";
import { AgentIcon, agentInfo } from "./AgentIcon";

interface GroupedSessionsProps {
  groups: ProjectGroup[];
  selectedId: string | null;
  onSelect(id: string): void;
  t: Translator;
  dateLocale: string;
}

export function GroupedSessions({ groups, selectedId, onSelect, t, dateLocale }: GroupedSessionsProps) {
  if (groups.length === 0) return <p className="list-note">{t("noSessions")}</p>;
  return (
    <>
      {groups.map((group) => (
        <section className="session-group" key={group.project}>
          <div className="group-label">
            {localizeProject(group.project, t)} · {group.sessions.length}
          </div>
          {group.sessions.map((summary) => (
            <SessionItem
              key={summary.id}
              summary={summary}
              active={summary.id === selectedId}
              onSelect={onSelect}
              t={t}
              dateLocale={dateLocale}
            />
          ))}
        </section>
      ))}
    </>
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
      <div className="group-label">{t("resultsFor", { n: hits.length, q: query })}</div>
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
