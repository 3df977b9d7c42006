// The content area: the selected session's summary, or the empty state over the whole list.
import type { SessionSummary } from "../../parsers/index";
import { formatDate, localizeProject } from "../format";
import type { Translator } from "../i18n";
import { AgentIcon, agentInfo } from "./AgentIcon";

interface EmptyStateProps {
  sessions: SessionSummary[];
  t: Translator;
}

export function EmptyState({ sessions, t }: EmptyStateProps) {
  const messages = sessions.reduce((sum, summary) => sum + summary.messageCount, 0);
  const codeBlocks = sessions.reduce((sum, summary) => sum + summary.codeBlockCount, 0);
  const projects = new Set(sessions.map((summary) => summary.project)).size;
  const figures: [number, string][] = [
    [sessions.length, t("statsSessions")],
    [messages, t("statsMessages")],
    [codeBlocks, t("statsCodeBlocks")],
    [projects, t("statsProjects")],
  ];
  return (
    <div className="empty-state">
      <h1>{t("emptyTitle")}</h1>
      <p>{t("emptyBody")}</p>
      <div className="stats">
        {figures.map(([value, label]) => (
          <div className="stat" key={label}>
            <span className="stat-value">{value}</span>
            <span className="stat-label">{label}</span>
          </div>
        ))}
      </div>
    </div>
  );
}

interface SessionHeaderProps {
  summary: SessionSummary;
  t: Translator;
  dateLocale: string;
}

/** What the summary alone tells about the selected session; its messages are shown below it. */
export function SessionHeader({ summary, t, dateLocale }: SessionHeaderProps) {
  return (
    <div className="conversation-meta">
      <div className="meta-line">
        <span className="badge">
          <AgentIcon agent={summary.agent} size={14} />
          {agentInfo(summary.agent)?.label ?? summary.agent}
        </span>
        {" · "}
        {localizeProject(summary.project, t)}
        {" · "}
        {formatDate(summary.updatedAt, dateLocale)}
        {" · "}
        {t("messages", { n: summary.messageCount })}
        {" · "}
        {t("prompts", { n: summary.userMessageCount })}
      </div>
      <div className="meta-source">
        {t("source")}: <code>{summary.filePath}</code>
      </div>
    </div>
  );
}
