// Search scheduling: a pause after the last keystroke before a request goes out, and
// answers to a query that has since changed are dropped.
import type { SearchHit } from "./commands";

export const SEARCH_DEBOUNCE_MS = 180;
export const SEARCH_LIMIT = 100;

export interface SearchSchedulerOptions {
  search(query: string, limit: number): Promise<SearchHit[]>;
  inShell(): boolean;
  onSearching(searching: boolean): void;
  onHits(hits: SearchHit[]): void;
}

export interface SearchScheduler {
  /** Takes the search field's new text; supersedes whatever the previous text started. */
  setQuery(query: string): void;
  /** Drops the pending timer and any answer still in flight. */
  cancel(): void;
}

export function createSearchScheduler(options: SearchSchedulerOptions): SearchScheduler {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let generation = 0;

  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    generation += 1;
  };

  const send = (query: string, mine: number) => {
    timer = null;
    options.onSearching(true);
    const settle = (hits: SearchHit[]) => {
      if (mine !== generation) return;
      options.onHits(hits);
      options.onSearching(false);
    };
    options.search(query, SEARCH_LIMIT).then(
      (hits) => settle(Array.isArray(hits) ? hits : []),
      () => settle([]),
    );
  };

  return {
    setQuery(text) {
      cancel();
      const query = text.trim();
      if (query === "" || !options.inShell()) return;
      const mine = generation;
      timer = setTimeout(() => send(query, mine), SEARCH_DEBOUNCE_MS);
    },
    cancel,
  };
}
