// The update dialog: a modal native dialog that shows the flow's current step. While the
// download, installation or restart runs it cannot be dismissed.
import { useEffect, useId, useMemo, useRef } from "react";
import { formatDate } from "../format";
import type { Locale, Translator } from "../i18n";
import { renderMarkdown } from "../render/markdown";
import { APP_VERSION } from "../version";
import { pickReleaseNotes } from "./notes";
import { dialogSummary, isUpdaterBusy } from "./state";
import type { UpdateDialogState, UpdateSummary, UpdaterState } from "./state";
import "../render/render.css";
import "./update.css";

interface UpdateDialogProps {
  state: UpdaterState;
  t: Translator;
  locale: Locale;
  dateLocale: string;
  onDismiss(): void;
  onInstall(): void;
  onRetry(): void;
}

/** The version the row names as latest, or null when none is known. */
export function latestVersionShown(state: UpdaterState): string | null {
  const summary = dialogSummary(state.dialog);
  if (summary) return summary.version;
  if (state.dialog.kind === "up-to-date") return APP_VERSION;
  return state.hint?.version ?? null;
}

export function UpdateDialog({ state, t, locale, dateLocale, onDismiss, onInstall, onRetry }: UpdateDialogProps) {
  const dialogRef = useRef<HTMLDialogElement>(null);
  const headingId = useId();
  const busy = isUpdaterBusy(state.dialog);
  const latest = latestVersionShown(state);

  useEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog) return;
    // A web view without modal dialogs still shows the element when it is marked open.
    if (!dialog.open) {
      if (typeof dialog.showModal === "function") dialog.showModal();
      else dialog.setAttribute("open", "");
    }
    dialog.focus();
    return () => {
      if (dialog.open && typeof dialog.close === "function") dialog.close();
    };
  }, []);

  const latestRef = useRef({ busy, onDismiss });
  latestRef.current = { busy, onDismiss };
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      if (!latestRef.current.busy) latestRef.current.onDismiss();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);

  return (
    <dialog
      ref={dialogRef}
      className="update-dialog"
      aria-labelledby={headingId}
      aria-modal="true"
      tabIndex={-1}
      // Escape is handled on the window, so the dialog closes only through the flow's state.
      onCancel={(event) => event.preventDefault()}
      onClose={(event) => {
        // Some engines close a modal dialog on a repeated Escape even when its cancel event is
        // refused; while the flow still shows it, it is shown again.
        const dialog = event.currentTarget;
        if (dialog.open || !dialog.isConnected || typeof dialog.showModal !== "function") return;
        try {
          dialog.showModal();
        } catch {
          // Already on its way out of the page.
        }
      }}
    >
      <header className="update-dialog-header">
        <img src="/logo.png" width={30} height={30} alt="" />
        <h2 id={headingId}>{t("updateDialogTitle")}</h2>
        {busy ? null : (
          <button type="button" className="update-dialog-close" aria-label={t("updateCloseAria")} title={t("updateCloseAria")} onClick={onDismiss}>
            ×
          </button>
        )}
      </header>
      {latest === null ? null : (
        <div className="update-versions">
          <div>
            <span className="update-versions-label">{t("currentVersion")}</span>
            <span className="update-versions-value">v{APP_VERSION}</span>
          </div>
          <span className="update-versions-arrow" aria-hidden="true">
            →
          </span>
          <div>
            <span className="update-versions-label">{t("latestVersion")}</span>
            <span className="update-versions-value latest">v{latest}</span>
          </div>
        </div>
      )}
      <DialogBody dialog={state.dialog} t={t} locale={locale} dateLocale={dateLocale} onDismiss={onDismiss} onInstall={onInstall} onRetry={onRetry} />
    </dialog>
  );
}

type BodyProps = Omit<UpdateDialogProps, "state"> & { dialog: UpdateDialogState };

function DialogBody({ dialog, t, locale, dateLocale, onDismiss, onInstall, onRetry }: BodyProps) {
  switch (dialog.kind) {
    case "idle":
      return null;
    case "checking":
      return <Waiting text={t("checkingUpdates")} />;
    case "up-to-date":
      return (
        <>
          <p className="update-text">{t("upToDate")}</p>
          <Actions primary={[t("close"), onDismiss]} />
        </>
      );
    case "available":
      return (
        <>
          <Offer summary={dialog.summary} t={t} locale={locale} dateLocale={dateLocale} />
          <Actions secondary={[t("updateLater"), onDismiss]} primary={[t("updateInstall"), onInstall]} />
        </>
      );
    case "downloading":
      return (
        <>
          <p className="update-text" role="status">
            {t("updateDownloading", { percent: dialog.percent })}
          </p>
          <div className="update-progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={dialog.percent}>
            <div className="update-progress-fill" style={{ width: `${dialog.percent}%` }} />
          </div>
        </>
      );
    case "installing":
      return <Waiting text={t("updateInstalling")} />;
    case "restarting":
      return <Waiting text={t("updateRestarting")} />;
    case "error":
      return (
        <>
          <p className="update-error" role="alert">
            {t("updateFailed", { error: dialog.message })}
          </p>
          <Actions secondary={[t("close"), onDismiss]} primary={[t("retry"), onRetry]} />
        </>
      );
  }
}

type Action = [label: string, onClick: () => void];

/** The dialog's buttons: an optional plain one, then the primary one. */
function Actions({ secondary, primary }: { secondary?: Action; primary: Action }) {
  return (
    <div className="update-actions">
      {secondary ? (
        <button type="button" className="btn" onClick={secondary[1]}>
          {secondary[0]}
        </button>
      ) : null}
      <button type="button" className="btn primary" onClick={primary[1]}>
        {primary[0]}
      </button>
    </div>
  );
}

function Waiting({ text }: { text: string }) {
  return (
    <p className="update-text update-waiting" role="status">
      <span className="update-spinner" aria-hidden="true" />
      {text}
    </p>
  );
}

interface OfferProps {
  summary: UpdateSummary;
  t: Translator;
  locale: Locale;
  dateLocale: string;
}

function Offer({ summary, t, locale, dateLocale }: OfferProps) {
  const notes = pickReleaseNotes(summary, locale);
  // Release notes come from the download server: they are shown only as sanitised HTML.
  const html = useMemo(() => (notes === null ? null : renderMarkdown(notes)), [notes]);
  return (
    <>
      <p className="update-text">{t("updateAvailable", { version: summary.version })}</p>
      {summary.date === undefined ? null : <p className="update-date">{t("updatePublished", { date: formatDate(summary.date, dateLocale) })}</p>}
      {html === null ? null : (
        <section className="update-notes">
          <h3 className="update-notes-label">{t("updateNotes")}</h3>
          <div className="update-notes-body msg-body" dangerouslySetInnerHTML={{ __html: html }} />
        </section>
      )}
    </>
  );
}
