// The progress of an export of all sessions, held outside React state: the flow sets it from
// its workers between awaits, and only the progress notice re-renders when it changes.

export interface ExportCount {
  done: number;
  total: number;
}

export interface ExportProgressStore {
  get(): ExportCount | null;
  set(value: ExportCount | null): void;
  /** Calls the listener after each change; returns the function that stops it. */
  subscribe(listener: () => void): () => void;
}

export function createExportProgressStore(): ExportProgressStore {
  let value: ExportCount | null = null;
  const listeners = new Set<() => void>();
  return {
    get: () => value,
    set(next) {
      // Identity, not equality: the flow hands in a fresh pair for every update it shows.
      if (next === value) return;
      value = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
