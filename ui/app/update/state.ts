// The update flow as one state record changed by one reducer. Answers arrive late and
// clicks arrive at any time; every action applies only in the states listed in the
// reducer, so a stale check answer or a click during an installation changes nothing.

/** The timeout handed to the updater plug-in with every check. */
export const UPDATE_CHECK_TIMEOUT_MS = 30_000;

/** Release notes by language, Markdown; only non-empty texts are kept. */
export interface ReleaseNotes {
  en?: string;
  zh?: string;
}

/** What the page keeps of an offered update. */
export interface UpdateSummary {
  version: string;
  date?: string;
  body?: string;
  /** Present only when at least one language has notes. */
  notes?: ReleaseNotes;
}

export type UpdateDialogState =
  | { kind: "idle" }
  | { kind: "checking" }
  | { kind: "up-to-date" }
  | { kind: "available"; summary: UpdateSummary }
  | { kind: "downloading"; summary: UpdateSummary; percent: number }
  | { kind: "installing"; summary: UpdateSummary }
  | { kind: "restarting"; summary: UpdateSummary }
  | { kind: "error"; message: string; summary?: UpdateSummary };

export interface UpdaterState {
  /** The dialog is shown. */
  open: boolean;
  /** The last offered update; drives the sidebar card. */
  hint: UpdateSummary | null;
  dialog: UpdateDialogState;
  /** The number of the check whose answer counts. */
  activeRequest: number | null;
}

export const INITIAL_UPDATER_STATE: UpdaterState = {
  open: false,
  hint: null,
  dialog: { kind: "idle" },
  activeRequest: null,
};

export type UpdateAction =
  | { type: "check-started"; id: number; manual: boolean }
  | { type: "check-result"; id: number; manual: boolean; summary: UpdateSummary | null }
  | { type: "check-failed"; id: number; manual: boolean; message: string }
  | { type: "open-hint" }
  | { type: "dismiss" }
  | { type: "install-started" }
  | { type: "install-progress"; percent: number }
  | { type: "install-installing" }
  | { type: "install-restarting" }
  | { type: "install-superseded"; summary: UpdateSummary | null }
  | { type: "install-failed"; message: string };

/** While the download, installation or restart runs, the dialog stays and no check starts. */
export function isUpdaterBusy(dialog: UpdateDialogState): boolean {
  return dialog.kind === "downloading" || dialog.kind === "installing" || dialog.kind === "restarting";
}

/** The summary that a dialog kind carries, if any. */
export function dialogSummary(dialog: UpdateDialogState): UpdateSummary | undefined {
  switch (dialog.kind) {
    case "available":
    case "downloading":
    case "installing":
    case "restarting":
    case "error":
      return dialog.summary;
    default:
      return undefined;
  }
}

function offerOrUpToDate(summary: UpdateSummary | null): UpdateDialogState {
  return summary ? { kind: "available", summary } : { kind: "up-to-date" };
}

/** A download percentage as the bar shows it: a whole number from 0 to 100. */
function wholePercent(value: number): number {
  if (Number.isNaN(value)) return 0;
  return Math.min(100, Math.max(0, Math.round(value)));
}

export function updaterReducer(state: UpdaterState, action: UpdateAction): UpdaterState {
  const dialog = state.dialog;
  const busy = isUpdaterBusy(dialog);
  switch (action.type) {
    case "check-started":
      // A running installation is never interrupted by a check.
      if (busy) return state;
      if (action.manual) return { ...state, activeRequest: action.id, open: true, dialog: { kind: "checking" } };
      // The dialog already waits for a manual check; that one's answer counts.
      if (dialog.kind === "checking") return state;
      return { ...state, activeRequest: action.id };

    case "check-result":
      if (state.activeRequest === null || action.id !== state.activeRequest) return state;
      if (action.manual) {
        return { ...state, activeRequest: null, open: true, hint: action.summary, dialog: offerOrUpToDate(action.summary) };
      }
      return { ...state, activeRequest: null, hint: action.summary ?? state.hint };

    case "check-failed":
      if (state.activeRequest === null || action.id !== state.activeRequest) return state;
      if (action.manual) {
        const failed: UpdateDialogState = state.hint
          ? { kind: "error", message: action.message, summary: state.hint }
          : { kind: "error", message: action.message };
        return { ...state, activeRequest: null, open: true, dialog: failed };
      }
      return { ...state, activeRequest: null };

    case "open-hint":
      if (!state.hint || busy) return state;
      return { ...state, open: true, dialog: { kind: "available", summary: state.hint } };

    case "dismiss":
      if (busy || (!state.open && dialog.kind === "idle")) return state;
      return {
        ...state,
        open: false,
        dialog: { kind: "idle" },
        // The check the dialog waited for is given up; its answer is dropped.
        activeRequest: dialog.kind === "checking" ? null : state.activeRequest,
      };

    case "install-started":
      if (dialog.kind !== "available") return state;
      return { ...state, dialog: { kind: "downloading", summary: dialog.summary, percent: 0 } };

    case "install-progress": {
      if (dialog.kind !== "downloading") return state;
      const percent = wholePercent(action.percent);
      if (percent === dialog.percent) return state;
      return { ...state, dialog: { ...dialog, percent } };
    }

    case "install-installing":
      if (dialog.kind !== "downloading") return state;
      return { ...state, dialog: { kind: "installing", summary: dialog.summary } };

    case "install-restarting": {
      const summary = dialogSummary(dialog);
      if (!busy || !summary || dialog.kind === "restarting") return state;
      return { ...state, dialog: { kind: "restarting", summary } };
    }

    case "install-superseded":
      if (!busy) return state;
      return { ...state, open: true, hint: action.summary, activeRequest: null, dialog: offerOrUpToDate(action.summary) };

    case "install-failed":
      if (dialog.kind !== "downloading" && dialog.kind !== "installing") return state;
      return { ...state, dialog: { kind: "error", message: action.message, summary: dialog.summary } };
  }
}
