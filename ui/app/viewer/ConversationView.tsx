// One parsed session's messages, filtered and rendered lazily: the first page at once and
// further pages as the end marker comes within reach, with a jump target always rendered.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { ParsedSession } from "../../parsers/index";
import type { Translator } from "../i18n";
import { applyViewerFilters } from "./filters";
import type { ViewerFilters } from "./filters";
import { MessageCard } from "./MessageCard";
import { useJumpToMessage } from "./useJumpToMessage";
import "./viewer.css";

export const INITIAL_MESSAGE_COUNT = 80;
export const MESSAGE_PAGE_SIZE = 200;
/** How far beyond the visible area the end marker starts loading the next page. */
export const SENTINEL_MARGIN_PX = 800;

interface ConversationViewProps {
  session: ParsedSession;
  jumpTo: string | null;
  t: Translator;
  /** The date locale ("en-US" or "zh-CN"). */
  locale: string;
  filters: ViewerFilters;
  onShowAll(): void;
}

function observersSupported(): boolean {
  return typeof globalThis.IntersectionObserver === "function";
}

/** The closest ancestor that scrolls, which is the area the marker must come near. */
function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let at = element.parentElement; at; at = at.parentElement) {
    const overflow = getComputedStyle(at).overflowY;
    if (overflow === "auto" || overflow === "scroll") return at;
  }
  return null;
}

export function ConversationView({ session, jumpTo, t, locale, filters, onShowAll }: ConversationViewProps) {
  const filtered = useMemo(() => applyViewerFilters(session.messages, filters), [session.messages, filters]);
  const visible = filtered.messages;
  const [count, setCount] = useState(INITIAL_MESSAGE_COUNT);
  const lazy = observersSupported();

  const jumpIndex = jumpTo === null ? -1 : visible.findIndex((message) => message.id === jumpTo);
  const rendered = lazy ? Math.min(visible.length, Math.max(count, jumpIndex + 1)) : visible.length;

  const sentinelRef = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    const sentinel = sentinelRef.current;
    if (!lazy || !sentinel || rendered >= visible.length) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (!entries.some((entry) => entry.isIntersecting)) return;
        // Grow from what is on screen: a jump may already have rendered beyond the count.
        setCount((current) => Math.min(visible.length, Math.max(current, rendered) + MESSAGE_PAGE_SIZE));
      },
      { root: scrollingAncestor(sentinel), rootMargin: `${SENTINEL_MARGIN_PX}px 0px` },
    );
    observer.observe(sentinel);
    return () => observer.disconnect();
  }, [lazy, rendered, visible.length]);

  useJumpToMessage(jumpTo, session, filters);

  // The content area outlives the sessions shown in it: a session opens at its top unless
  // it opens on a message.
  const rootRef = useRef<HTMLDivElement | null>(null);
  const opensOnMessage = useRef(jumpTo !== null);
  useLayoutEffect(() => {
    const area = rootRef.current && scrollingAncestor(rootRef.current);
    if (area && !opensOnMessage.current) area.scrollTop = 0;
  }, []);

  const statusParts: string[] = [];
  if (filters.hideTools) statusParts.push(t("hiddenToolRecords", { n: filtered.hiddenToolMessages }));
  if (filters.hideThinking) statusParts.push(t("hiddenThinkingRecords", { n: filtered.hiddenThinkingBlocks }));
  const status =
    statusParts.length > 0 ? (
      <div className="viewer-filter-status" role="status" aria-live="polite">
        {statusParts.join(" · ")}
      </div>
    ) : null;

  if (statusParts.length > 0 && visible.length === 0) {
    return (
      <div className="conversation" ref={rootRef}>
        {status}
        <div className="viewer-filter-empty">
          <h3>{t("filteredEmptyTitle")}</h3>
          <p>{t("filteredEmptyBody")}</p>
          <button type="button" className="btn" onClick={onShowAll}>
            {t("showAllMessages")}
          </button>
        </div>
      </div>
    );
  }

  return (
    <div className="conversation" ref={rootRef}>
      {status}
      {visible.slice(0, rendered).map((message) => (
        <MessageCard
          key={message.id}
          message={message}
          t={t}
          locale={locale}
          hideTools={filters.hideTools}
          hideThinking={filters.hideThinking}
        />
      ))}
      {rendered < visible.length ? <div ref={sentinelRef} className="load-sentinel" aria-hidden="true" /> : null}
    </div>
  );
}
