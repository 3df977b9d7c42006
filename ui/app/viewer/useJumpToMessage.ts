// Scrolling to a search hit's message. The card may not be in the page yet when the
// target is set (a page still rendering, a filter just relaxed), so a missing element is
// looked for again on the next few animation frames before the jump is given up quietly.
import { useEffect } from "react";
import type { ParsedSession } from "../../parsers/index";
import { messageVisibility } from "./filters";
import type { ViewerFilters } from "./filters";

export const JUMP_RETRIES = 3;

export function useJumpToMessage(target: string | null, session: ParsedSession | null, filters: ViewerFilters): void {
  useEffect(() => {
    if (target === null || session === null) return;
    const message = session.messages.find((candidate) => candidate.id === target);
    // Whoever set the target relaxes the filters first; until then there is nothing to find.
    if (message && messageVisibility(message, filters).hidden) return;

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
  }, [target, session, filters]);
}
