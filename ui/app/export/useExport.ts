// The App's side of export: the toolbar checkbox, the export-running flag, the progress
// store, and the two flows bound to the page's current state.
import { useCallback, useMemo, useRef, useState } from "react";
import type { ParsedSession, SessionSummary } from "../../parsers/index";
import type { Translator } from "../i18n";
import { exportAllSessions, exportSelectedSession } from "./flow";
import type { ExportHost } from "./flow";
import { createExportProgressStore } from "./progress";
import type { ExportProgressStore } from "./progress";

export interface ExportBinding {
  /** The list of all sessions, whatever the agent filter. */
  sessions: readonly SessionSummary[];
  selected: SessionSummary | null;
  load(summary: SessionSummary): Promise<ParsedSession | null>;
  t: Translator;
  setToast(text: string | null): void;
  exportError: string | null;
  setExportError(text: string | null): void;
}

export interface ExportControls {
  includeTools: boolean;
  setIncludeTools(on: boolean): void;
  running: boolean;
  progress: ExportProgressStore;
  exportSelected(): void;
  exportAll(): void;
}

export function useExport(binding: ExportBinding): ExportControls {
  // Off at every start and never saved.
  const [includeTools, setIncludeToolsState] = useState(false);
  const [running, setRunningState] = useState(false);
  const [progress] = useState(createExportProgressStore);

  // The flows outlive renders; they read the page's latest state through these.
  const latest = useRef(binding);
  latest.current = binding;
  const includeToolsRef = useRef(includeTools);
  const runningRef = useRef(false);
  // Follows what the page shows, and what the flow has set but the page not yet rendered.
  const exportErrorRef = useRef(binding.exportError);
  exportErrorRef.current = binding.exportError;

  const setIncludeTools = useCallback((on: boolean) => {
    includeToolsRef.current = on;
    setIncludeToolsState(on);
  }, []);

  const host = useMemo<ExportHost>(
    () => ({
      load: (summary) => latest.current.load(summary),
      includeToolCalls: () => includeToolsRef.current,
      t: () => latest.current.t,
      isRunning: () => runningRef.current,
      setRunning: (on) => {
        runningRef.current = on;
        setRunningState(on);
      },
      setToast: (text) => latest.current.setToast(text),
      setExportError: (text) => {
        exportErrorRef.current = text;
        latest.current.setExportError(text);
      },
      exportError: () => exportErrorRef.current,
      progress,
      now: () => performance.now(),
    }),
    [progress],
  );

  const exportSelected = useCallback(() => void exportSelectedSession(host, latest.current.selected), [host]);
  const exportAll = useCallback(() => void exportAllSessions(host, latest.current.sessions), [host]);

  return { includeTools, setIncludeTools, running, progress, exportSelected, exportAll };
}
