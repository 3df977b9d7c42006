// The page's top-level component: it holds the interface's state, runs the scan and the
// search, applies the preferences and lays out sidebar, toolbar, notices and content.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { AGENT_IDS } from "../parsers/index";
import type { SessionSummary } from "../parsers/index";
import { isDesktopShell } from "./bridge";
import * as commands from "./commands";
import type { SearchHit } from "./commands";
import { visibleAgentChips } from "./chips";
import { useLinkListener } from "./chrome/links";
import { TitleBar, usesCustomTitleBar } from "./chrome/TitleBar";
import { AgentChips } from "./components/AgentChips";
import { EmptyState } from "./components/Content";
import { Notices } from "./components/Notices";
import { GroupedSessions, SearchResults } from "./components/SessionList";
import { Sidebar } from "./components/Sidebar";
import { Toolbar } from "./components/Toolbar";
import { ExportButtons, IncludeToolsCheck } from "./export/ExportControls";
import { ExportProgress } from "./export/ExportProgress";
import { useExport } from "./export/useExport";
import { createTranslator, dateLocale } from "./i18n";
import type { Locale } from "./i18n";
import { keyAction, preventsDefault } from "./keyboard";
import { createParserPool } from "./parserPool";
import type { ParserPool } from "./parserPool";
import * as prefs from "./prefs";
import type { Theme, ViewerFilters } from "./prefs";
import { runScan } from "./scan";
import type { ScanHost, ScanNotice } from "./scan";
import { createSearchScheduler } from "./search";
import { filterByAgent, groupByProject, presentAgents, sortByUpdatedDesc } from "./sessionList";
import { UpdateDialog } from "./update/UpdateDialog";
import { UpdateFooter } from "./update/UpdateFooter";
import { useUpdater } from "./update/useUpdater";
import { ConversationArea } from "./viewer/ConversationArea";
import { NO_FILTERS, revealInSession } from "./viewer/filters";
import { useConversationLoader } from "./viewer/useConversationLoader";
import { ViewerToggles } from "./viewer/ViewerToggles";

export function App() {
  const inShell = isDesktopShell();
  // The silent update check runs beside the first scan.
  const updater = useUpdater(inShell);
  // Decided once: the window's frame does not change while the page runs.
  const [customTitleBar] = useState(usesCustomTitleBar);
  useLinkListener();

  const [sessions, setSessions] = useState<SessionSummary[]>([]);
  const [detectedAgents, setDetectedAgents] = useState<Set<string> | null>(null);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [agentFilter, setAgentFilter] = useState("all");
  const [query, setQuery] = useState("");
  const [hits, setHits] = useState<SearchHit[]>([]);
  const [searching, setSearching] = useState(false);
  // The jump target is kept as state and as a reference: the conversation view scrolls to
  // it, and a session load started later reads the reference.
  const [jumpTo, setJumpTo] = useState<string | null>(null);
  const jumpToRef = useRef<string | null>(null);
  const [scanNotice, setScanNotice] = useState<ScanNotice | null>(null);
  const [scanDismissed, setScanDismissed] = useState(false);
  const [toast, setToast] = useState<string | null>(null);
  const [exportError, setExportError] = useState<string | null>(null);

  const [locale, setLocale] = useState<Locale>(prefs.readLocale);
  const [theme, setTheme] = useState<Theme>(prefs.readTheme);
  const [sidebarCollapsed, setSidebarCollapsed] = useState(prefs.readSidebarCollapsed);
  const [viewerFilters, setViewerFilters] = useState<ViewerFilters>(prefs.readViewerFilters);

  const t = useMemo(() => createTranslator(locale), [locale]);
  const dates = dateLocale(locale);
  const searchRef = useRef<HTMLInputElement>(null);

  usePreferenceEffects(locale, theme, sidebarCollapsed, viewerFilters);
  const getPool = useParserPool();

  const selectedSummary = useMemo(() => sessions.find((summary) => summary.id === selectedId) ?? null, [sessions, selectedId]);
  const viewer = useConversationLoader({
    sessions,
    selectedId,
    selectedSummary,
    readLogFile: commands.readLogFile,
    getPool,
    jumpToRef,
    updateFilters: setViewerFilters,
  });
  const { clearLoadError, clearRecentSessions } = viewer;

  const setJumpTarget = useCallback((target: string | null) => {
    jumpToRef.current = target;
    setJumpTo(target);
  }, []);

  const scanHost = useMemo<ScanHost>(
    () => ({
      inShell,
      commands,
      pool: getPool,
      setNotice: setScanNotice,
      setNoticeDismissed: setScanDismissed,
      clearLoadError,
      setDetectedAgents,
      updateSessions: setSessions,
      updateSelection: setSelectedId,
      clearRecentSessions,
    }),
    [inShell, getPool, clearLoadError, clearRecentSessions],
  );

  const startedRef = useRef(false);
  useEffect(() => {
    if (startedRef.current || !inShell) return;
    startedRef.current = true;
    void runScan(false, scanHost);
  }, [inShell, scanHost]);

  useSearch(query, inShell, setHits, setSearching);

  const sorted = useMemo(() => sortByUpdatedDesc(sessions), [sessions]);
  const filtered = useMemo(() => filterByAgent(sorted, agentFilter), [sorted, agentFilter]);
  const groups = useMemo(() => groupByProject(filtered), [filtered]);
  const present = useMemo(() => presentAgents(detectedAgents, sessions), [detectedAgents, sessions]);
  const chips = useMemo(() => visibleAgentChips(detectedAgents, agentFilter, AGENT_IDS), [detectedAgents, agentFilter]);

  const selectSession = useCallback(
    (id: string) => {
      setSelectedId(id);
      setJumpTarget(null);
      clearLoadError();
    },
    [setJumpTarget, clearLoadError],
  );

  const openSearchHit = useCallback(
    (hit: SearchHit) => {
      const held = viewer.recentRef.current.get(hit.sessionId);
      setViewerFilters((filters) => revealInSession(held, hit.messageId, filters));
      setSelectedId(hit.sessionId);
      setJumpTarget(hit.messageId === "" ? null : hit.messageId);
      setQuery("");
      clearLoadError();
    },
    [setJumpTarget, clearLoadError, viewer.recentRef],
  );

  const exporter = useExport({
    sessions,
    selected: selectedSummary,
    load: (summary) => viewer.loadParsedSession(summary, { remember: false }),
    t,
    setToast,
    exportError,
    setExportError,
  });

  const scanning = scanNotice?.kind === "scanning";
  const dismissToast = useCallback(() => setToast(null), []);

  useShortcuts({
    searchRef,
    filteredIds: filtered.map((summary) => summary.id),
    selectedId,
    hasSelectedSummary: selectedSummary !== null,
    dialogOpen: updater.state.open,
    onSelect: selectSession,
    onExportSelected: exporter.exportSelected,
    onClearQuery: () => {
      setQuery("");
      setJumpTarget(null);
    },
  });

  const trimmedQuery = query.trim();
  const list =
    trimmedQuery === "" ? (
      <GroupedSessions groups={groups} selectedId={selectedId} onSelect={selectSession} t={t} dateLocale={dates} />
    ) : (
      <SearchResults query={trimmedQuery} hits={hits} searching={searching} indexUpdating={scanning} onOpen={openSearchHit} t={t} />
    );

  const classes = ["app", selectedId !== null ? "has-selection" : "", sidebarCollapsed ? "sidebar-collapsed" : ""];
  const applicationArea = (
    <div className={classes.filter(Boolean).join(" ")}>
      <Sidebar
        searchRef={searchRef}
        query={query}
        onQuery={setQuery}
        chips={<AgentChips chips={chips} present={present} filter={agentFilter} onFilter={setAgentFilter} t={t} />}
        list={list}
        footer={
          <UpdateFooter
            inShell={inShell}
            busy={updater.busy}
            hint={updater.state.hint}
            onCheck={updater.manualCheck}
            onOpenHint={updater.openHint}
            t={t}
          />
        }
        t={t}
      />
      <main className="main">
        <Toolbar
          title={selectedSummary?.title ?? "Talvora"}
          viewerToggles={
            <ViewerToggles
              filters={viewerFilters}
              onToggleTools={() => setViewerFilters((filters) => ({ ...filters, hideTools: !filters.hideTools }))}
              onToggleThinking={() => setViewerFilters((filters) => ({ ...filters, hideThinking: !filters.hideThinking }))}
              t={t}
            />
          }
          sidebarCollapsed={sidebarCollapsed}
          onToggleSidebar={() => setSidebarCollapsed((collapsed) => !collapsed)}
          theme={theme}
          onToggleTheme={() => setTheme((current) => (current === "dark" ? "light" : "dark"))}
          onToggleLocale={() => {
            const next: Locale = locale === "en" ? "zh" : "en";
            prefs.saveLocale(next);
            setLocale(next);
          }}
          scanLabel={detectedAgents === null ? t("scan") : t("rescan")}
          scanDisabled={scanning || !inShell}
          scanTooltip={inShell ? undefined : t("webDemo")}
          onScan={() => void runScan(true, scanHost)}
          exportOption={<IncludeToolsCheck checked={exporter.includeTools} onChange={exporter.setIncludeTools} t={t} />}
          exportActions={
            <ExportButtons
              canExportAll={sessions.length > 0 && !exporter.running}
              canExportSelected={selectedSummary !== null && !exporter.running}
              onExportAll={exporter.exportAll}
              onExportSelected={exporter.exportSelected}
              t={t}
            />
          }
          t={t}
        />
        <Notices
          inShell={inShell}
          noSourcesFound={detectedAgents !== null && detectedAgents.size === 0 && sessions.length === 0}
          scanNotice={scanNotice}
          scanDismissed={scanDismissed}
          onDismissScan={() => setScanDismissed(true)}
          exportProgress={<ExportProgress store={exporter.progress} t={t} />}
          toast={toast}
          onDismissToast={dismissToast}
          exportError={exportError}
          onDismissExportError={() => setExportError(null)}
          t={t}
          locale={locale}
        />
        <section className="content">
          {selectedSummary ? (
            <ConversationArea
              summary={selectedSummary}
              session={viewer.recentSessions.get(selectedSummary.id)}
              loadingId={viewer.loadingId}
              loadError={viewer.loadError}
              emptyId={viewer.emptyId}
              jumpTo={jumpTo}
              filters={viewerFilters}
              onShowAll={() => setViewerFilters(NO_FILTERS)}
              t={t}
              dateLocale={dates}
            />
          ) : (
            <EmptyState sessions={sessions} t={t} />
          )}
        </section>
      </main>
      {updater.state.open ? (
        <UpdateDialog
          state={updater.state}
          t={t}
          locale={locale}
          dateLocale={dates}
          onDismiss={updater.dismiss}
          onInstall={updater.install}
          onRetry={updater.manualCheck}
        />
      ) : null}
    </div>
  );
  return (
    <div className="window-shell">
      {customTitleBar && <TitleBar t={t} />}
      {applicationArea}
    </div>
  );
}

/** The document follows the language and theme; the preferences are written back as they change. */
function usePreferenceEffects(locale: Locale, theme: Theme, sidebarCollapsed: boolean, filters: ViewerFilters) {
  useEffect(() => {
    document.documentElement.lang = locale === "zh" ? "zh-CN" : "en";
    document.title = "Talvora";
    void commands.setTrayLocale(locale);
  }, [locale]);
  useEffect(() => {
    document.documentElement.setAttribute("data-theme", theme);
    prefs.saveTheme(theme);
  }, [theme]);
  useEffect(() => prefs.saveSidebarCollapsed(sidebarCollapsed), [sidebarCollapsed]);
  useEffect(() => prefs.saveHideToolCalls(filters.hideTools), [filters.hideTools]);
  useEffect(() => prefs.saveHideThinking(filters.hideThinking), [filters.hideThinking]);
}

/** The first parse request creates the pool; it lives until the App unmounts. */
function useParserPool(): () => ParserPool {
  const poolRef = useRef<ParserPool | null>(null);
  useEffect(
    () => () => {
      poolRef.current?.dispose();
      poolRef.current = null;
    },
    [],
  );
  return useCallback(() => (poolRef.current ??= createParserPool()), []);
}

function useSearch(query: string, inShell: boolean, onHits: (hits: SearchHit[]) => void, onSearching: (on: boolean) => void) {
  const scheduler = useMemo(
    () =>
      createSearchScheduler({
        search: commands.searchMessages,
        inShell: () => inShell,
        onHits,
        onSearching,
      }),
    [inShell, onHits, onSearching],
  );
  useEffect(() => {
    scheduler.setQuery(query);
  }, [scheduler, query]);
  useEffect(() => () => scheduler.cancel(), [scheduler]);
}

interface ShortcutState {
  searchRef: React.RefObject<HTMLInputElement | null>;
  filteredIds: string[];
  selectedId: string | null;
  hasSelectedSummary: boolean;
  dialogOpen: boolean;
  onSelect(id: string): void;
  onExportSelected(): void;
  onClearQuery(): void;
}

/** One key-down listener on the window, reading the latest state through a reference. */
function useShortcuts(state: ShortcutState) {
  const latest = useRef(state);
  latest.current = state;
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const current = latest.current;
      const focused = document.activeElement;
      const inTextField = focused instanceof HTMLInputElement || focused instanceof HTMLTextAreaElement;
      const action = keyAction({
        key: event.key,
        inTextField,
        dialogOpen: current.dialogOpen,
        filteredIds: current.filteredIds,
        selectedId: current.selectedId,
        hasSelectedSummary: current.hasSelectedSummary,
      });
      if (preventsDefault(action, event.key)) event.preventDefault();
      switch (action.kind) {
        case "blurSearch":
          (focused as HTMLElement | null)?.blur();
          break;
        case "focusSearch":
          current.searchRef.current?.focus();
          break;
        case "clearQuery":
          current.onClearQuery();
          break;
        case "select":
          current.onSelect(action.id);
          break;
        case "exportSelected":
          current.onExportSelected();
          break;
        default:
          break;
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);
}
