// Scrolling to a search hit's message. The card may not be in the page yet when the
// target is set (a page still rendering, a filter just relaxed), so a missing element is
// looked for again on the next few animation frames before the jump is given up quietly.
import { useEffect } from "react";
import type { ParsedSession } from "../../parsers/index";
import { messageVisibility } from "./filters";
import type { ViewerFilters } from "./filters";

export const JUMP_RETRIES = 3;

export function useJumpToMessage(target: string | null, session: ParsedSession | null, filters: ViewerFilters): void {
  const message = target === null ? undefined : session?.messages.find((candidate) => candidate.id === target);
  // Whoever set the target relaxes the filters first; until then there is nothing to find.
  const hidden = message !== undefined && messageVisibility(message, filters).hidden;
  // A fresh copy of the same session (a rescan read it again) jumps only when it brings
  // the target along; otherwise the reader's place is kept.
  const sessionId = session?.id ?? null;
  const present = message !== undefined;
  useEffect(() => {
    if (target === null || sessionId === null || hidden) return;

    let frame: number | null = null;
    const attempt = (retriesLeft: number) => {
      frame = null;
      const element = document.getElementById(`msg-${target}`);
      if (element) {
        element.scrollIntoView({ behavior: "smooth", block: "center" });
      } else if (retriesLeft > 0) {
        frame = requestAnimationFrame(() => attempt(retriesLeft - 1));
      }
    };
    attempt(JUMP_RETRIES);
    return () => {
      if (frame !== null) cancelAnimationFrame(frame);
    };
  }, [target, sessionId, present, hidden, filters]);
}
