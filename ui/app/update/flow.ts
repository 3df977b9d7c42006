// The update flow's steps: the silent check at start, the manual check, the installation.
// They read and change one store, whose state the reducer alone decides, so a step that
// runs after the user moved on finds its action ignored.
import { failureText } from "./updater";
import type { InstallOutcome, InstallProgress } from "./updater";
import { INITIAL_UPDATER_STATE, isUpdaterBusy, updaterReducer } from "./state";
import type { UpdateAction, UpdateSummary, UpdaterState } from "./state";

export interface UpdaterStore {
  getState(): UpdaterState;
  dispatch(action: UpdateAction): void;
  /** Calls the listener after each change; returns the function that stops it. */
  subscribe(listener: () => void): () => void;
}

export function createUpdaterStore(initial: UpdaterState = INITIAL_UPDATER_STATE): UpdaterStore {
  let state = initial;
  const listeners = new Set<() => void>();
  return {
    getState: () => state,
    dispatch(action) {
      const next = updaterReducer(state, action);
      if (next === state) return;
      state = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export interface UpdaterServices {
  check(): Promise<UpdateSummary | null>;
  install(shownVersion: string, onProgress: (progress: InstallProgress) => void): Promise<InstallOutcome>;
}

export interface UpdaterFlow {
  silentCheck(): Promise<void>;
  manualCheck(): Promise<void>;
  install(): Promise<void>;
}

export function createUpdaterFlow(store: UpdaterStore, services: UpdaterServices): UpdaterFlow {
  // Each check takes the next number; only the answer of the active one counts.
  let lastRequest = 0;

  return {
    async silentCheck() {
      const id = ++lastRequest;
      store.dispatch({ type: "check-started", id, manual: false });
      try {
        const summary = await services.check();
        store.dispatch({ type: "check-result", id, manual: false, summary });
      } catch {
        store.dispatch({ type: "check-failed", id, manual: false, message: "" });
      }
    },

    async manualCheck() {
      if (isUpdaterBusy(store.getState().dialog)) return;
      const id = ++lastRequest;
      store.dispatch({ type: "check-started", id, manual: true });
      try {
        const summary = await services.check();
        store.dispatch({ type: "check-result", id, manual: true, summary });
      } catch (failure) {
        store.dispatch({ type: "check-failed", id, manual: true, message: failureText(failure) });
      }
    },

    async install() {
      const dialog = store.getState().dialog;
      if (dialog.kind !== "available") return;
      const shownVersion = dialog.summary.version;
      store.dispatch({ type: "install-started" });
      try {
        const outcome = await services.install(shownVersion, (progress) => {
          if (progress.finished) store.dispatch({ type: "install-installing" });
          else {
            const percent = progress.total === 0 ? 0 : (progress.downloaded / progress.total) * 100;
            store.dispatch({ type: "install-progress", percent });
          }
        });
        if (outcome.kind === "changed") store.dispatch({ type: "install-superseded", summary: outcome.summary });
        else if (outcome.kind === "up-to-date") store.dispatch({ type: "install-superseded", summary: null });
        else store.dispatch({ type: "install-restarting" });
      } catch (failure) {
        store.dispatch({ type: "install-failed", message: failureText(failure) });
      }
    },
  };
}
