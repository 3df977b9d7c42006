// One parsed session's messages, filtered and rendered lazily: the first page at once and
// further pages as the end marker comes within reach, with a jump target always rendered.
//
// A jump far beyond what is rendered draws the target with a few cards before it first and
// fills in the way to it afterwards, a few cards per step, holding the view still while
// each step lands above it: drawing thousands of cards before the target could show would
// keep the page busy for seconds.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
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
/** Cards drawn before a far jump target at once; the rest of the way is filled in after. */
export const JUMP_CONTEXT_BEFORE = 20;
/** Cards drawn after a jump target at once, beyond the page that the end marker asks for. */
export const JUMP_CONTEXT_AFTER = 20;
/** Cards added per step while the way to a far jump target is filled in. */
export const FILL_STEP = 100;
/** How often the view is looked at before filling starts: only once the jump's scroll has come to rest. */
export const SETTLE_CHECK_MS = 150;
/** The longest wait for that rest (a jump that was given up never brings its target into view). */
export const SETTLE_LIMIT_MS = 2000;

/** Messages not drawn yet, as positions in the session's message list: [from, to). */
interface Gap {
  from: number;
  to: number;
  /** Just opened by a jump, not yet narrowed by a step. */
  fresh: boolean;
}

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
  const rootRef = useRef<HTMLDivElement | null>(null);

  const jumpIndex = jumpTo === null ? -1 : visible.findIndex((message) => message.id === jumpTo);
  // A few cards after the target too, so that it can be scrolled to the middle of the view.
  const jumpEnd = jumpIndex < 0 ? 0 : jumpIndex + 1 + JUMP_CONTEXT_AFTER;
  const rendered = lazy ? Math.min(visible.length, Math.max(count, jumpEnd)) : visible.length;

  // Positions in the session survive a change of the filters and a fresh copy of the session.
  const positions = useMemo(() => new Map(session.messages.map((message, at) => [message.id, at] as const)), [session.messages]);
  const position = (index: number) => positions.get(visible[index]!.id) ?? 0;
  const [gap, setGap] = useState<Gap | null>(null);
  const [seenTarget, setSeenTarget] = useState<string | null>(null);
  const drawnEnd = useRef(0);
  if (lazy && jumpTo !== seenTarget && (jumpTo === null || jumpIndex >= 0)) {
    setSeenTarget(jumpTo);
    if (jumpIndex >= 0) {
      const drawnTo = Math.min(visible.length, drawnEnd.current);
      setGap(gapForJump(gap, position, drawnTo, Math.max(count, drawnTo), jumpIndex));
    }
  }
  const drawn = visible.slice(0, rendered).filter((message) => {
    if (!gap) return true;
    const at = positions.get(message.id) ?? 0;
    return at < gap.from || at >= gap.to;
  });
  const messagesRef = useRef(session.messages);
  const jumpRef = useRef(jumpTo);
  useLayoutEffect(() => {
    drawnEnd.current = rendered;
    messagesRef.current = session.messages;
    jumpRef.current = jumpTo;
  });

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

  // Each step lands above the cards on screen; the first card after the gap is kept where
  // it was, whether or not the web view anchors scrolling itself.
  useEffect(() => {
    if (!gap) return;
    let timer: ReturnType<typeof setTimeout>;
    let lastTop: number | null = null;
    let waited = 0;
    const step = () => {
      const area = rootRef.current && scrollingAncestor(rootRef.current);
      // A step that lands while the jump's smooth scroll runs, or before it has begun, would
      // stop it short: wait until the target's top is in view and the view has stopped moving.
      if (gap.fresh && area && waited < SETTLE_LIMIT_MS) {
        const target = jumpRef.current === null ? null : document.getElementById(`msg-${jumpRef.current}`);
        const view = area.getBoundingClientRect();
        const top = target?.getBoundingClientRect().top;
        const away = top !== undefined && (top < view.top || top > view.bottom);
        if (away || area.scrollTop !== lastTop) {
          lastTop = area.scrollTop;
          waited += SETTLE_CHECK_MS;
          timer = setTimeout(step, SETTLE_CHECK_MS);
          return;
        }
      }
      const anchor = firstCardFrom(messagesRef.current, gap.to);
      const before = anchor?.getBoundingClientRect().top;
      const to = gap.to - FILL_STEP;
      flushSync(() => setGap(to <= gap.from ? null : { from: gap.from, to, fresh: false }));
      if (anchor?.isConnected && area && before !== undefined) area.scrollTop += anchor.getBoundingClientRect().top - before;
    };
    timer = setTimeout(step, gap.fresh ? SETTLE_CHECK_MS : 0);
    return () => clearTimeout(timer);
  }, [gap]);

  // The content area outlives the sessions shown in it: a session opens at its top unless
  // it opens on a message.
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
      {drawn.map((message) => (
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

/**
 * The gap to leave when jumping to the visible message at `jumpIndex`: the cards before
 * visible index `drawnTo` are in the page, the paging reaches `reach` anyway, and
 * `position` turns a visible index into a position in the session. A target far beyond
 * that reach opens a gap from the drawn part to the target's context (taking in what an
 * earlier gap still held back); a target inside the gap closes it from its context down,
 * and any other target leaves the gap as it is.
 */
export function gapForJump(
  gap: Gap | null,
  position: (index: number) => number,
  drawnTo: number,
  reach: number,
  jumpIndex: number,
): Gap | null {
  const first = jumpIndex - JUMP_CONTEXT_BEFORE;
  if (first > reach) {
    const from = position(drawnTo);
    return { from: gap ? Math.min(gap.from, from) : from, to: position(first), fresh: true };
  }
  if (!gap) return null;
  const target = position(jumpIndex);
  if (target < gap.from || target >= gap.to) return gap;
  const to = position(Math.max(0, first));
  return to > gap.from ? { from: gap.from, to, fresh: gap.fresh } : null;
}

/** The card of the first message at or after `from` that is in the page. */
function firstCardFrom(messages: readonly { id: string }[], from: number): HTMLElement | null {
  for (let at = from; at < messages.length; at++) {
    const card = document.getElementById(`msg-${messages[at]!.id}`);
    if (card) return card;
  }
  return null;
}
