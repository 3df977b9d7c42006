// The toolbar's two viewer filters: "Conversation only" and "Hide thinking".
import type { Translator } from "../i18n";
import type { ViewerFilters } from "./filters";

interface ViewerTogglesProps {
  filters: ViewerFilters;
  onToggleTools(): void;
  onToggleThinking(): void;
  t: Translator;
}

export function ViewerToggles({ filters, onToggleTools, onToggleThinking, t }: ViewerTogglesProps) {
  const toggle = (on: boolean, label: string, hint: string, onClick: () => void) => (
    <button
      type="button"
      className={on ? "chip viewer-toggle active" : "chip viewer-toggle"}
      aria-pressed={on}
      title={hint}
      onClick={onClick}
    >
      {label}
    </button>
  );
  return (
    <>
      {toggle(filters.hideTools, t("conversationOnly"), t("conversationOnlyHint"), onToggleTools)}
      {toggle(filters.hideThinking, t("hideThinking"), t("hideThinkingHint"), onToggleThinking)}
    </>
  );
}
