// The chip row that filters the list by agent.
import type { Translator } from "../i18n";
import { AgentIcon, agentInfo } from "./AgentIcon";

interface AgentChipsProps {
  chips: string[];
  present: ReadonlySet<string>;
  filter: string;
  onFilter(filter: string): void;
  t: Translator;
}

export function AgentChips({ chips, present, filter, onFilter, t }: AgentChipsProps) {
  return (
    <div className="chips" role="group" aria-label={t("filterAria")}>
      <button
        type="button"
        className={filter === "all" ? "chip active" : "chip"}
        aria-pressed={filter === "all"}
        onClick={() => onFilter("all")}
      >
        {t("allAgents")}
      </button>
      {chips.map((agent) => {
        const info = agentInfo(agent);
        const label = info?.label ?? agent;
        const isPresent = present.has(agent);
        const classes = ["chip", filter === agent ? "active" : "", isPresent ? "" : "muted"].filter(Boolean).join(" ");
        return (
          <button
            type="button"
            key={agent}
            className={classes}
            aria-pressed={filter === agent}
            title={isPresent ? label : `${label} · ${t("notDetected")}`}
            onClick={() => onFilter(agent)}
          >
            <AgentIcon agent={agent} size={14} muted={!isPresent} />
            {info?.short ?? agent}
          </button>
        );
      })}
    </div>
  );
}
