// The content area for a selected session: its summary, then the conversation once it is
// loaded, the loading note until then, or the load's failure.
import type { ParsedSession, SessionSummary } from "../../parsers/index";
import { SessionHeader } from "../components/Content";
import type { Translator } from "../i18n";
import { ConversationView } from "./ConversationView";
import type { ViewerFilters } from "./filters";
import "./viewer.css";

interface ConversationAreaProps {
  summary: SessionSummary;
  /** The parsed session when the recent-session cache holds it. */
  session: ParsedSession | undefined;
  loadingId: string | null;
  loadError: string | null;
  /** The id whose source now holds no session. */
  emptyId: string | null;
  jumpTo: string | null;
  filters: ViewerFilters;
  onShowAll(): void;
  t: Translator;
  dateLocale: string;
}

export function ConversationArea(props: ConversationAreaProps) {
  const { summary, session, loadError, t } = props;
  const failed = loadError !== null && props.loadingId !== summary.id;
  const waiting = !session && loadError === null && props.emptyId !== summary.id;
  return (
    <>
      <SessionHeader summary={summary} t={t} dateLocale={props.dateLocale} />
      {failed ? (
        <div className="notice error viewer-load-error" role="alert">
          {t("loadFailed", { error: loadError })}
        </div>
      ) : null}
      {waiting ? <p className="viewer-loading">{t("loadingSession")}</p> : null}
      {session ? (
        <ConversationView
          key={summary.id}
          session={session}
          jumpTo={props.jumpTo}
          t={t}
          locale={props.dateLocale}
          filters={props.filters}
          onShowAll={props.onShowAll}
        />
      ) : null}
    </>
  );
}
