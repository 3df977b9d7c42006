// The update flow as the App holds it: one store and its steps for the page's life, and the
// silent check once per start inside the shell.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { createUpdaterFlow, createUpdaterStore } from "./flow";
import type { UpdaterFlow, UpdaterServices, UpdaterStore } from "./flow";
import { isUpdaterBusy } from "./state";
import type { UpdaterState } from "./state";
import { checkForUpdate, installUpdate } from "./updater";

const SHELL_SERVICES: UpdaterServices = { check: checkForUpdate, install: installUpdate };

export interface Updater {
  state: UpdaterState;
  busy: boolean;
  manualCheck(): void;
  install(): void;
  openHint(): void;
  dismiss(): void;
}

export function useUpdater(inShell: boolean, services: UpdaterServices = SHELL_SERVICES): Updater {
  const [{ store, flow }] = useState<{ store: UpdaterStore; flow: UpdaterFlow }>(() => {
    const created = createUpdaterStore();
    return { store: created, flow: createUpdaterFlow(created, services) };
  });
  const state = useSyncExternalStore(store.subscribe, store.getState);

  const checkedRef = useRef(false);
  useEffect(() => {
    if (checkedRef.current || !inShell) return;
    checkedRef.current = true;
    void flow.silentCheck();
  }, [inShell, flow]);

  const [actions] = useState(() => ({
    manualCheck: () => void flow.manualCheck(),
    install: () => void flow.install(),
    openHint: () => store.dispatch({ type: "open-hint" }),
    dismiss: () => store.dispatch({ type: "dismiss" }),
  }));

  return { state, busy: isUpdaterBusy(state.dialog), ...actions };
}
