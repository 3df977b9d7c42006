// The notices between the toolbar and the content: the web-preview note, the empty-machine
// note, the scan's progress and outcome, and the short texts of the export flows.
import { useEffect } from "react";
import type { ReactNode } from "react";
import { countLabel } from "../format";
import type { Locale, Translator } from "../i18n";
import type { ScanNotice } from "../scan";

const TOAST_LIFETIME_MS = 8000;

export function scanNoticeText(notice: ScanNotice, t: Translator, locale: Locale): string {
  switch (notice.kind) {
    case "scanning":
      return notice.total === 0 ? t("scanningList") : t("scanning", { done: notice.done, total: notice.total });
    case "done": {
      const text = t("scanDone", {
        n: notice.sessions,
        files: notice.files,
        bad: countLabel(notice.skipped, "item", locale),
      });
      return notice.archiveRebuilt ? `${t("archiveRebuilt")} ${text}` : text;
    }
    case "error":
      return t("scanFailed", { error: notice.error });
  }
}

function scanNoticeClass(notice: ScanNotice): string {
  if (notice.kind === "done") return "notice real closable";
  if (notice.kind === "error") return "notice error closable";
  return "notice closable";
}

interface CloseButtonProps {
  label: string;
  onClose(): void;
  t: Translator;
}

function CloseButton({ label, onClose, t }: CloseButtonProps) {
  return (
    <button type="button" className="notice-close" aria-label={label} title={t("close")} onClick={onClose}>
      ×
    </button>
  );
}

interface NoticesProps {
  inShell: boolean;
  noSourcesFound: boolean;
  scanNotice: ScanNotice | null;
  scanDismissed: boolean;
  onDismissScan(): void;
  /** The export-all progress, shown between the scan notice and the toast. */
  exportProgress: ReactNode;
  toast: string | null;
  onDismissToast(): void;
  exportError: string | null;
  onDismissExportError(): void;
  t: Translator;
  locale: Locale;
}

export function Notices(props: NoticesProps) {
  const { inShell, scanNotice, scanDismissed, toast, exportError, t } = props;
  const { onDismissToast } = props;

  useEffect(() => {
    if (toast === null) return;
    const timer = setTimeout(onDismissToast, TOAST_LIFETIME_MS);
    return () => clearTimeout(timer);
  }, [toast, onDismissToast]);

  return (
    <div className="notices">
      {!inShell && <div className="notice">{t("webDemo")}</div>}
      {inShell && props.noSourcesFound && <div className="notice real">{t("noRealFound")}</div>}
      {scanNotice && !scanDismissed && (
        <div
          className={scanNoticeClass(scanNotice)}
          role={scanNotice.kind === "error" ? "alert" : "status"}
          aria-live={scanNotice.kind === "error" ? "assertive" : "polite"}
        >
          <span className="notice-text">{scanNoticeText(scanNotice, t, props.locale)}</span>
          <CloseButton label={t("dismissScanNotice")} onClose={props.onDismissScan} t={t} />
        </div>
      )}
      {props.exportProgress}
      {toast !== null && (
        <div className="notice real closable">
          <span className="notice-text" role="status">
            {toast}
          </span>
          <CloseButton label={t("dismissNotice")} onClose={onDismissToast} t={t} />
        </div>
      )}
      {exportError !== null && (
        <div className="notice error closable">
          <span className="notice-text" role="alert">
            {t("exportFailed", { error: exportError })}
          </span>
          <CloseButton label={t("dismissNotice")} onClose={props.onDismissExportError} t={t} />
        </div>
      )}
    </div>
  );
}
