// The toolbar's export controls: the checkbox that puts tool calls into exported files, and
// the two buttons that close the toolbar.
import type { Translator } from "../i18n";

interface IncludeToolsCheckProps {
  checked: boolean;
  onChange(on: boolean): void;
  t: Translator;
}

export function IncludeToolsCheck({ checked, onChange, t }: IncludeToolsCheckProps) {
  return (
    <label className="tool-check">
      <input type="checkbox" checked={checked} onChange={(event) => onChange(event.currentTarget.checked)} />
      {t("includeTools")}
    </label>
  );
}

interface ExportButtonsProps {
  /** The list holds a session and no export runs. */
  canExportAll: boolean;
  /** A session is selected and no export runs. */
  canExportSelected: boolean;
  onExportAll(): void;
  onExportSelected(): void;
  t: Translator;
}

export function ExportButtons(props: ExportButtonsProps) {
  const { t } = props;
  return (
    <>
      <button type="button" className="btn" disabled={!props.canExportAll} onClick={props.onExportAll}>
        {t("exportAll")}
      </button>
      <button type="button" className="btn primary" disabled={!props.canExportSelected} onClick={props.onExportSelected}>
        {t("exportOne")}
      </button>
    </>
  );
}
