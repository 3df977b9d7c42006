// The sidebar's footer: the running version, the manual check and, while an update is
// offered, the card that opens the dialog at the offer.
import type { Translator } from "../i18n";
import { APP_VERSION } from "../version";
import type { UpdateSummary } from "./state";
import "./update.css";

interface UpdateFooterProps {
  inShell: boolean;
  busy: boolean;
  hint: UpdateSummary | null;
  onCheck(): void;
  onOpenHint(): void;
  t: Translator;
}

export function UpdateFooter({ inShell, busy, hint, onCheck, onOpenHint, t }: UpdateFooterProps) {
  return (
    <footer className="sidebar-footer update-footer">
      <div className="update-footer-line">
        <span className="version-label">v{APP_VERSION}</span>
        <button
          type="button"
          className="linklike update-link"
          disabled={!inShell || busy}
          title={inShell ? undefined : t("updateDesktopOnly")}
          onClick={onCheck}
        >
          {t("checkUpdates")}
        </button>
      </div>
      {inShell && hint ? (
        <div className="update-card" role="status" aria-live="polite">
          <div className="update-card-text">
            <div className="update-card-title">
              <span className="update-card-dot" aria-hidden="true" />
              {t("updateFound", { version: hint.version })}
            </div>
            <div className="update-card-step">{t("updateFromTo", { current: APP_VERSION, latest: hint.version })}</div>
          </div>
          <button type="button" className="btn primary update-card-btn" disabled={busy} onClick={onOpenHint}>
            {t("updateAction")}
          </button>
        </div>
      ) : null}
    </footer>
  );
}
