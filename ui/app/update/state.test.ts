import { describe, expect, it } from "vitest";
import { INITIAL_UPDATER_STATE, isUpdaterBusy, updaterReducer } from "./state";
import type { UpdateAction, UpdateDialogState, UpdateSummary, UpdaterState } from "./state";

const OFFER: UpdateSummary = { version: "0.3.0", body: "fixes" };
const NEWER: UpdateSummary = { version: "0.3.1" };

function make(partial: Partial<UpdaterState>): UpdaterState {
  return { ...INITIAL_UPDATER_STATE, ...partial };
}

const S = {
  initial: INITIAL_UPDATER_STATE,
  silentPending: make({ activeRequest: 1 }),
  hinted: make({ hint: OFFER }),
  checking: make({ open: true, dialog: { kind: "checking" }, activeRequest: 2 }),
  checkingWithHint: make({ open: true, hint: OFFER, dialog: { kind: "checking" }, activeRequest: 2 }),
  upToDate: make({ open: true, dialog: { kind: "up-to-date" } }),
  available: make({ open: true, hint: OFFER, dialog: { kind: "available", summary: OFFER } }),
  downloading: make({ open: true, hint: OFFER, dialog: { kind: "downloading", summary: OFFER, percent: 40 } }),
  installing: make({ open: true, hint: OFFER, dialog: { kind: "installing", summary: OFFER } }),
  restarting: make({ open: true, hint: OFFER, dialog: { kind: "restarting", summary: OFFER } }),
  error: make({ open: true, hint: OFFER, dialog: { kind: "error", message: "offline", summary: OFFER } }),
  errorNoSummary: make({ open: true, dialog: { kind: "error", message: "offline" } }),
} satisfies Record<string, UpdaterState>;

type StateName = keyof typeof S;
const ALL_STATES = Object.keys(S) as StateName[];
const BUSY_STATES: StateName[] = ["downloading", "installing", "restarting"];

describe("updaterReducer", () => {
  // [name, state, action, next]: "same" means the very same state object comes back.
  const cases: [string, StateName, UpdateAction, UpdaterState | "same"][] = [
    // Checks starting
    ["a manual check opens the dialog at checking", "initial", { type: "check-started", id: 1, manual: true }, make({ open: true, dialog: { kind: "checking" }, activeRequest: 1 })],
    ["a silent check only takes the request", "hinted", { type: "check-started", id: 1, manual: false }, make({ hint: OFFER, activeRequest: 1 })],
    ["a silent check while checking is ignored", "checking", { type: "check-started", id: 3, manual: false }, "same"],
    ["a second manual check takes over", "checking", { type: "check-started", id: 3, manual: true }, make({ open: true, dialog: { kind: "checking" }, activeRequest: 3 })],
    ["a manual check from the error dialog", "error", { type: "check-started", id: 3, manual: true }, make({ open: true, hint: OFFER, dialog: { kind: "checking" }, activeRequest: 3 })],
    ["no check starts while downloading", "downloading", { type: "check-started", id: 3, manual: true }, "same"],
    ["no silent check while installing", "installing", { type: "check-started", id: 3, manual: false }, "same"],

    // Check answers
    ["a manual answer with an offer", "checking", { type: "check-result", id: 2, manual: true, summary: OFFER }, S.available],
    ["a manual answer without an offer clears the hint", "checkingWithHint", { type: "check-result", id: 2, manual: true, summary: null }, make({ open: true, dialog: { kind: "up-to-date" } })],
    ["a superseded manual answer is dropped", "checking", { type: "check-result", id: 1, manual: true, summary: OFFER }, "same"],
    ["an answer without an active request is dropped", "available", { type: "check-result", id: 2, manual: true, summary: NEWER }, "same"],
    ["a silent answer sets the hint and leaves the dialog closed", "silentPending", { type: "check-result", id: 1, manual: false, summary: OFFER }, S.hinted],
    ["a silent answer without an offer keeps the hint", "silentPending", { type: "check-result", id: 1, manual: false, summary: null }, S.initial],
    ["a late silent answer after a manual check took over", "checking", { type: "check-result", id: 1, manual: false, summary: OFFER }, "same"],
    ["a manual failure shows the error with the hint", "checkingWithHint", { type: "check-failed", id: 2, manual: true, message: "timeout" }, make({ open: true, hint: OFFER, dialog: { kind: "error", message: "timeout", summary: OFFER } })],
    ["a manual failure without a hint", "checking", { type: "check-failed", id: 2, manual: true, message: "timeout" }, make({ open: true, dialog: { kind: "error", message: "timeout" } })],
    ["a silent failure only ends the request", "silentPending", { type: "check-failed", id: 1, manual: false, message: "" }, S.initial],
    ["a superseded failure is dropped", "checking", { type: "check-failed", id: 1, manual: true, message: "x" }, "same"],

    // The card
    ["the card opens the offer", "hinted", { type: "open-hint" }, S.available],
    ["no card, nothing to open", "initial", { type: "open-hint" }, "same"],
    ["the card does nothing while downloading", "downloading", { type: "open-hint" }, "same"],

    // Dismissal
    ["dismissing the offer keeps the hint", "available", { type: "dismiss" }, S.hinted],
    ["dismissing while checking drops the check", "checking", { type: "dismiss" }, S.initial],
    ["dismissing the error", "error", { type: "dismiss" }, S.hinted],
    ["dismissing a closed dialog", "hinted", { type: "dismiss" }, "same"],
    ["dismissing keeps a silent check running", "silentPending", { type: "dismiss" }, "same"],
    ["no dismissal while downloading", "downloading", { type: "dismiss" }, "same"],
    ["no dismissal while installing", "installing", { type: "dismiss" }, "same"],
    ["no dismissal while restarting", "restarting", { type: "dismiss" }, "same"],

    // Installation
    ["installing starts at 0 %", "available", { type: "install-started" }, make({ open: true, hint: OFFER, dialog: { kind: "downloading", summary: OFFER, percent: 0 } })],
    ["a second click on install is ignored", "downloading", { type: "install-started" }, "same"],
    ["install from the error dialog is ignored", "error", { type: "install-started" }, "same"],
    ["progress is rounded", "downloading", { type: "install-progress", percent: 57.4 }, make({ ...S.downloading, dialog: { kind: "downloading", summary: OFFER, percent: 57 } })],
    ["progress above 100 is held at 100", "downloading", { type: "install-progress", percent: 100.6 }, make({ ...S.downloading, dialog: { kind: "downloading", summary: OFFER, percent: 100 } })],
    ["progress below 0 is held at 0", "downloading", { type: "install-progress", percent: -3 }, make({ ...S.downloading, dialog: { kind: "downloading", summary: OFFER, percent: 0 } })],
    ["a report that is no number shows 0", "downloading", { type: "install-progress", percent: Number.NaN }, make({ ...S.downloading, dialog: { kind: "downloading", summary: OFFER, percent: 0 } })],
    ["an unchanged percent changes nothing", "downloading", { type: "install-progress", percent: 40.2 }, "same"],
    ["a late report after the download finished", "installing", { type: "install-progress", percent: 80 }, "same"],
    ["the download finished", "downloading", { type: "install-installing" }, S.installing],
    ["finished twice", "installing", { type: "install-installing" }, "same"],
    ["restart requested after installing", "installing", { type: "install-restarting" }, S.restarting],
    ["restart requested straight from downloading", "downloading", { type: "install-restarting" }, S.restarting],
    ["restart when not busy", "available", { type: "install-restarting" }, "same"],
    ["a newer version before downloading", "downloading", { type: "install-superseded", summary: NEWER }, make({ open: true, hint: NEWER, dialog: { kind: "available", summary: NEWER } })],
    ["a withdrawn version before downloading", "downloading", { type: "install-superseded", summary: null }, make({ open: true, dialog: { kind: "up-to-date" } })],
    ["supersession when not busy", "error", { type: "install-superseded", summary: NEWER }, "same"],
    ["a download failure keeps the summary", "downloading", { type: "install-failed", message: "signature mismatch" }, make({ open: true, hint: OFFER, dialog: { kind: "error", message: "signature mismatch", summary: OFFER } })],
    ["an install failure keeps the summary", "installing", { type: "install-failed", message: "read-only" }, make({ open: true, hint: OFFER, dialog: { kind: "error", message: "read-only", summary: OFFER } })],
    ["a late failure after a supersession", "available", { type: "install-failed", message: "late" }, "same"],
    ["a failure while restarting", "restarting", { type: "install-failed", message: "late" }, "same"],
  ];

  it.each(cases)("%s", (_name, from, action, next) => {
    const state = S[from];
    const result = updaterReducer(state, action);
    if (next === "same") expect(result).toBe(state);
    else expect(result).toEqual(next);
  });

  // Clicks the user can make while the installation runs leave it alone in every busy kind.
  const userActions: UpdateAction[] = [
    { type: "dismiss" },
    { type: "open-hint" },
    { type: "install-started" },
    { type: "check-started", id: 9, manual: true },
  ];
  it.each(BUSY_STATES.flatMap((name) => userActions.map((action) => [name, action.type, action] as const)))(
    "%s ignores %s",
    (name, _type, action) => {
      expect(updaterReducer(S[name], action)).toBe(S[name]);
    },
  );

  it("answers of a request that is not active never change any state", () => {
    for (const name of ALL_STATES) {
      const state = S[name];
      for (const manual of [true, false]) {
        expect(updaterReducer(state, { type: "check-result", id: 77, manual, summary: NEWER })).toBe(state);
        expect(updaterReducer(state, { type: "check-failed", id: 77, manual, message: "x" })).toBe(state);
      }
    }
  });

  it("closing the dialog while checking drops the answer that arrives later", () => {
    let state = updaterReducer(S.hinted, { type: "check-started", id: 1, manual: true });
    state = updaterReducer(state, { type: "dismiss" });
    const after = updaterReducer(state, { type: "check-result", id: 1, manual: true, summary: NEWER });
    expect(after).toBe(state);
    expect(after).toEqual(S.hinted);
  });
});

describe("isUpdaterBusy", () => {
  it.each<[UpdateDialogState, boolean]>([
    [{ kind: "idle" }, false],
    [{ kind: "checking" }, false],
    [{ kind: "up-to-date" }, false],
    [{ kind: "available", summary: OFFER }, false],
    [{ kind: "downloading", summary: OFFER, percent: 3 }, true],
    [{ kind: "installing", summary: OFFER }, true],
    [{ kind: "restarting", summary: OFFER }, true],
    [{ kind: "error", message: "x" }, false],
  ])("%j is busy: %s", (dialog, busy) => {
    expect(isUpdaterBusy(dialog)).toBe(busy);
  });
});
