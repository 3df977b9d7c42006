// The main column's toolbar: the heading, then the viewer's filter toggles, the export
// checkbox, language, theme, scan and the export buttons.
import type { ReactNode } from "react";
import type { Translator } from "../i18n";
import type { Theme } from "../prefs";

interface ToolbarProps {
  title: string;
  sidebarCollapsed: boolean;
  onToggleSidebar(): void;
  theme: Theme;
  onToggleTheme(): void;
  onToggleLocale(): void;
  scanLabel: string;
  scanDisabled: boolean;
  scanTooltip: string | undefined;
  onScan(): void;
  /** The viewer's filter toggles, first among the actions. */
  viewerToggles: ReactNode;
  /** The export checkbox, before the language button. */
  exportOption: ReactNode;
  /** The export buttons, after the scan button. */
  exportActions: ReactNode;
  t: Translator;
}

function PanelIcon() {
  return (
    <svg width="16" height="16" viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth="1.3" aria-hidden="true">
      <rect x="1.5" y="2.5" width="13" height="11" rx="2" />
      <line x1="6" y1="2.5" x2="6" y2="13.5" />
    </svg>
  );
}

export function Toolbar(props: ToolbarProps) {
  const { t } = props;
  const sidebarLabel = props.sidebarCollapsed ? t("expandSidebar") : t("collapseSidebar");
  return (
    <header className="toolbar">
      <button
        type="button"
        className="btn icon-btn sidebar-toggle"
        aria-label={sidebarLabel}
        title={sidebarLabel}
        aria-expanded={!props.sidebarCollapsed}
        onClick={props.onToggleSidebar}
      >
        <PanelIcon />
      </button>
      <h2 className="toolbar-title">{props.title}</h2>
      <div className="toolbar-actions">
        {props.viewerToggles}
        {props.exportOption}
        <button type="button" className="btn" aria-label={t("languageAria")} onClick={props.onToggleLocale}>
          {t("languageButton")}
        </button>
        <button type="button" className="btn" onClick={props.onToggleTheme}>
          {props.theme === "dark" ? t("themeLight") : t("themeDark")}
        </button>
        <button
          type="button"
          className="btn primary"
          disabled={props.scanDisabled}
          title={props.scanTooltip}
          onClick={props.onScan}
        >
          {props.scanLabel}
        </button>
        {props.exportActions}
      </div>
    </header>
  );
}
