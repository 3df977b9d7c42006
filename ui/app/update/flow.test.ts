import { describe, expect, it } from "vitest";
import { createUpdaterFlow, createUpdaterStore } from "./flow";
import type { UpdaterServices } from "./flow";
import type { UpdateSummary } from "./state";
import type { InstallOutcome, InstallProgress } from "./updater";

const OFFER: UpdateSummary = { version: "0.3.0" };
const NEWER: UpdateSummary = { version: "0.3.1" };

interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Services whose every call waits for the test to answer it. */
function heldServices() {
  const checks: Deferred<UpdateSummary | null>[] = [];
  const installs: { version: string; progress: (report: InstallProgress) => void; answer: Deferred<InstallOutcome> }[] = [];
  const services: UpdaterServices = {
    check() {
      const answer = deferred<UpdateSummary | null>();
      checks.push(answer);
      return answer.promise;
    },
    install(version, progress) {
      const answer = deferred<InstallOutcome>();
      installs.push({ version, progress, answer });
      return answer.promise;
    },
  };
  return { services, checks, installs };
}

const settle = () => new Promise((done) => setTimeout(done, 0));

function setUp() {
  const held = heldServices();
  const store = createUpdaterStore();
  const flow = createUpdaterFlow(store, held.services);
  return { ...held, store, flow };
}

describe("update flow", () => {
  it("numbers checks from 1; the silent one sets the card without opening the dialog", async () => {
    const { store, flow, checks } = setUp();
    void flow.silentCheck();
    expect(store.getState().activeRequest).toBe(1);
    checks[0]!.resolve(OFFER);
    await settle();
    expect(store.getState()).toEqual({ open: false, hint: OFFER, dialog: { kind: "idle" }, activeRequest: null });
  });

  it("drops a silent failure without a trace", async () => {
    const { store, flow, checks } = setUp();
    const before = store.getState();
    void flow.silentCheck();
    checks[0]!.reject("no network");
    await settle();
    expect(store.getState()).toEqual(before);
  });

  it("lets a second manual check take over from the first", async () => {
    const { store, flow, checks } = setUp();
    void flow.manualCheck();
    void flow.manualCheck();
    expect(store.getState().activeRequest).toBe(2);
    checks[0]!.resolve(NEWER);
    await settle();
    expect(store.getState().dialog).toEqual({ kind: "checking" });
    checks[1]!.resolve(null);
    await settle();
    expect(store.getState().dialog).toEqual({ kind: "up-to-date" });
  });

  it("ignores the silent answer once a manual check is running", async () => {
    const { store, flow, checks } = setUp();
    void flow.silentCheck();
    void flow.manualCheck();
    checks[0]!.resolve(NEWER);
    await settle();
    expect(store.getState()).toMatchObject({ hint: null, dialog: { kind: "checking" }, activeRequest: 2 });
    checks[1]!.resolve(OFFER);
    await settle();
    expect(store.getState()).toMatchObject({ open: true, hint: OFFER, dialog: { kind: "available", summary: OFFER } });
  });

  it.each<[string, unknown, string]>([
    ["an error object", new Error("timed out"), "timed out"],
    ["an error text", "could not fetch a valid release JSON", "could not fetch a valid release JSON"],
    ["anything else", 404, "404"],
  ])("shows a manual check's failure given as %s", async (_name, failure, message) => {
    const { store, flow, checks } = setUp();
    void flow.manualCheck();
    checks[0]!.reject(failure);
    await settle();
    expect(store.getState().dialog).toEqual({ kind: "error", message });
  });

  it("installs the shown version with progress, then asks for the restart", async () => {
    const { store, flow, checks, installs } = setUp();
    void flow.manualCheck();
    checks[0]!.resolve(OFFER);
    await settle();
    void flow.install();
    void flow.install();
    expect(installs).toHaveLength(1);
    const install = installs[0]!;
    expect(install.version).toBe("0.3.0");
    expect(store.getState().dialog).toEqual({ kind: "downloading", summary: OFFER, percent: 0 });

    install.progress({ downloaded: 0, total: 1000, finished: false });
    install.progress({ downloaded: 335, total: 1000, finished: false });
    expect(store.getState().dialog).toEqual({ kind: "downloading", summary: OFFER, percent: 34 });
    // Clicks while busy change nothing.
    void flow.manualCheck();
    store.dispatch({ type: "dismiss" });
    store.dispatch({ type: "open-hint" });
    expect(checks).toHaveLength(1);
    expect(store.getState().dialog).toMatchObject({ kind: "downloading", percent: 34 });

    install.progress({ downloaded: 1000, total: 1000, finished: true });
    expect(store.getState().dialog).toEqual({ kind: "installing", summary: OFFER });
    install.answer.resolve({ kind: "installing" });
    await settle();
    expect(store.getState().dialog).toEqual({ kind: "restarting", summary: OFFER });
  });

  it("shows 0 % until a download of unknown size finishes", async () => {
    const { store, flow, installs } = setUp();
    store.dispatch({ type: "check-started", id: 1, manual: true });
    store.dispatch({ type: "check-result", id: 1, manual: true, summary: OFFER });
    void flow.install();
    installs[0]!.progress({ downloaded: 0, total: 0, finished: false });
    installs[0]!.progress({ downloaded: 52_000, total: 0, finished: false });
    expect(store.getState().dialog).toMatchObject({ kind: "downloading", percent: 0 });
    installs[0]!.progress({ downloaded: 0, total: 0, finished: true });
    expect(store.getState().dialog).toEqual({ kind: "installing", summary: OFFER });
  });

  it.each<[string, InstallOutcome, object]>([
    ["offers the newer version instead", { kind: "changed", summary: NEWER }, { hint: NEWER, dialog: { kind: "available", summary: NEWER } }],
    ["says up to date when the offer was withdrawn", { kind: "up-to-date" }, { hint: null, dialog: { kind: "up-to-date" } }],
  ])("when the re-check finds another answer it %s", async (_name, outcome, expected) => {
    const { store, flow, installs } = setUp();
    store.dispatch({ type: "check-started", id: 1, manual: true });
    store.dispatch({ type: "check-result", id: 1, manual: true, summary: OFFER });
    void flow.install();
    installs[0]!.answer.resolve(outcome);
    await settle();
    expect(store.getState()).toEqual({ open: true, activeRequest: null, ...expected });
  });

  it("shows an installation failure with the offer kept", async () => {
    const { store, flow, installs, checks } = setUp();
    store.dispatch({ type: "check-started", id: 1, manual: true });
    store.dispatch({ type: "check-result", id: 1, manual: true, summary: OFFER });
    void flow.install();
    installs[0]!.answer.reject("signature verification failed");
    await settle();
    expect(store.getState().dialog).toEqual({ kind: "error", message: "signature verification failed", summary: OFFER });
    // Retry checks again.
    void flow.manualCheck();
    expect(checks).toHaveLength(1);
    expect(store.getState().dialog).toEqual({ kind: "checking" });
  });

  it("does not install unless the dialog shows an offer", () => {
    const { flow, installs } = setUp();
    void flow.install();
    expect(installs).toHaveLength(0);
  });

  it("notifies subscribers only on a change", () => {
    const store = createUpdaterStore();
    let calls = 0;
    const stop = store.subscribe(() => calls++);
    store.dispatch({ type: "dismiss" });
    store.dispatch({ type: "check-started", id: 1, manual: true });
    stop();
    store.dispatch({ type: "dismiss" });
    expect(calls).toBe(1);
  });
});
