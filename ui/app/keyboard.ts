// The window's keyboard shortcuts, decided apart from the DOM so they can be tested as a table.

export type KeyAction =
  | { kind: "none" }
  | { kind: "blurSearch" }
  | { kind: "focusSearch" }
  | { kind: "clearQuery" }
  | { kind: "select"; id: string }
  | { kind: "exportSelected" };

export interface KeyContext {
  key: string;
  /** True when focus sits in an input or text-area element. */
  inTextField: boolean;
  dialogOpen: boolean;
  /** Ids of the filtered list, newest first. */
  filteredIds: readonly string[];
  selectedId: string | null;
  hasSelectedSummary: boolean;
}

const NONE: KeyAction = { kind: "none" };

function step(ids: readonly string[], selected: string | null, delta: 1 | -1): KeyAction {
  if (ids.length === 0) return NONE;
  const at = selected === null ? -1 : ids.indexOf(selected);
  if (at < 0) return { kind: "select", id: ids[0]! };
  const target = Math.min(ids.length - 1, Math.max(0, at + delta));
  return { kind: "select", id: ids[target]! };
}

export function keyAction(context: KeyContext): KeyAction {
  if (context.dialogOpen) return NONE;
  if (context.inTextField) return context.key === "Escape" ? { kind: "blurSearch" } : NONE;
  switch (context.key) {
    case "/":
      return { kind: "focusSearch" };
    case "Escape":
      return { kind: "clearQuery" };
    case "j":
      return step(context.filteredIds, context.selectedId, 1);
    case "k":
      return step(context.filteredIds, context.selectedId, -1);
    case "e":
      return context.hasSelectedSummary ? { kind: "exportSelected" } : NONE;
    default:
      return NONE;
  }
}

/**
 * Whether the key's default action is to be prevented: "/", "j" and "k" when they act, and "e"
 * when it starts an export. A key the page leaves unhandled goes on to the window that holds the
 * input then, which for "e" is the folder dialog the export has just opened: it would arrive
 * there as typed text.
 */
export function preventsDefault(action: KeyAction, key: string): boolean {
  return (
    action.kind === "focusSearch" ||
    action.kind === "exportSelected" ||
    (action.kind === "select" && (key === "j" || key === "k"))
  );
}
