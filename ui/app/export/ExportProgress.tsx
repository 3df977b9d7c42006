// The notice "Exporting… {done}/{total}" while an export of all sessions runs.
import { useSyncExternalStore } from "react";
import type { Translator } from "../i18n";
import type { ExportProgressStore } from "./progress";

interface ExportProgressProps {
  store: ExportProgressStore;
  t: Translator;
}

export function ExportProgress({ store, t }: ExportProgressProps) {
  const progress = useSyncExternalStore(store.subscribe, store.get, store.get);
  if (progress === null) return null;
  return (
    <div className="notice" role="status" aria-live="polite">
      {t("exporting", { done: progress.done, total: progress.total })}
    </div>
  );
}
