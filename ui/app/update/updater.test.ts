import { afterEach, describe, expect, it } from "vitest";
import { BRIDGE_NAME } from "../bridge";
import { PROGRESS_EVENT, checkForUpdate, installUpdate } from "./updater";
import type { InstallProgress } from "./updater";

type Handler = (args: Record<string, unknown>) => unknown;

/** A stand-in for the shell's bridge: answers by operation name and records every call. */
function installBridge(handlers: Record<string, Handler>, options: { listen?: boolean; stopIsLate?: boolean } = {}) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const listeners = new Map<string, (payload: unknown) => void>();
  const log: string[] = [];
  const bridge: Record<string, unknown> = {
    invoke: async (command: string, args: Record<string, unknown> = {}) => {
      calls.push({ command, args });
      log.push(command);
      const handler = handlers[command];
      if (!handler) throw `${command} not allowed for window main: the capability does not grant it`;
      return handler(args);
    },
  };
  if (options.listen !== false) {
    bridge.listen = async (event: string, handler: (payload: unknown) => void) => {
      log.push("listen " + event);
      listeners.set(event, handler);
      return () => {
        log.push("unlisten " + event);
        if (!options.stopIsLate) listeners.delete(event);
      };
    };
  }
  (globalThis as Record<string, unknown>)[BRIDGE_NAME] = bridge;
  return {
    calls,
    log,
    emit(payload: unknown) {
      listeners.get(PROGRESS_EVENT)?.(payload);
    },
    listening: () => listeners.has(PROGRESS_EVENT),
  };
}

afterEach(() => {
  delete (globalThis as Record<string, unknown>)[BRIDGE_NAME];
});

const OFFER_ANSWER = {
  rid: 7,
  currentVersion: "0.2.5",
  version: "0.3.0",
  date: "2026-12-01T10:00:00Z",
  body: "Fixes",
  rawJson: { version: "0.3.0", notes: "Fixes", notes_i18n: { en: "English notes" } },
};

describe("checkForUpdate", () => {
  it("offers nothing outside the shell and asks nothing", async () => {
    expect(await checkForUpdate()).toBeNull();
    expect(await installUpdate("0.3.0", () => {})).toEqual({ kind: "up-to-date" });
  });

  it("asks with the timeout, reads the offer and closes its handle", async () => {
    const shell = installBridge({ "plugin:updater|check": () => OFFER_ANSWER, "plugin:resources|close": () => null });
    expect(await checkForUpdate()).toEqual({
      version: "0.3.0",
      date: "2026-12-01T10:00:00Z",
      body: "Fixes",
      notes: { en: "English notes" },
    });
    expect(shell.calls).toEqual([
      { command: "plugin:updater|check", args: { timeout: 30_000 } },
      { command: "plugin:resources|close", args: { rid: 7 } },
    ]);
  });

  it("gives none when nothing newer is offered, without closing anything", async () => {
    const shell = installBridge({ "plugin:updater|check": () => null });
    expect(await checkForUpdate()).toBeNull();
    expect(shell.log).toEqual(["plugin:updater|check"]);
  });

  it("ignores a failure to close the handle", async () => {
    installBridge({
      "plugin:updater|check": () => OFFER_ANSWER,
      "plugin:resources|close": () => {
        throw "resource not found";
      },
    });
    expect((await checkForUpdate())?.version).toBe("0.3.0");
  });

  it.each<[string, Handler, unknown]>([
    [
      "passes the check's failure text on",
      () => {
        throw "could not fetch a valid release JSON from the remote";
      },
      "could not fetch a valid release JSON from the remote",
    ],
    ["refuses an answer without a version", () => ({ rid: 1 }), new Error("the updater answered the check with an unreadable update")],
    ["refuses an answer without a handle", () => ({ version: "0.3.0" }), new Error("the updater answered the check with an unreadable update")],
  ])("%s", async (_name, check, failure) => {
    const shell = installBridge({ "plugin:updater|check": check, "plugin:resources|close": () => null });
    await expect(checkForUpdate()).rejects.toEqual(failure);
    expect(shell.log).toEqual(["plugin:updater|check"]);
  });
});

describe("installUpdate", () => {
  /** A shell whose download plays the given progress events before it answers. */
  function installingShell(events: unknown[], download: Handler = () => null, check: Handler = () => OFFER_ANSWER) {
    const shell = installBridge({
      "plugin:updater|check": check,
      "plugin:updater|download_and_install": (args) => {
        for (const event of events) shell.emit(event);
        return download(args);
      },
      "plugin:resources|close": () => null,
      "plugin:process|restart": () => null,
    });
    return shell;
  }

  it.each<[string, unknown[], InstallProgress[]]>([
    [
      "with a content length",
      [
        { event: "Started", data: { contentLength: 1000 } },
        { event: "Progress", data: { chunkLength: 250 } },
        { event: "Progress", data: { chunkLength: 250 } },
        { event: "Progress", data: { chunkLength: 500 } },
        { event: "Finished" },
      ],
      [
        { downloaded: 0, total: 1000, finished: false },
        { downloaded: 250, total: 1000, finished: false },
        { downloaded: 500, total: 1000, finished: false },
        { downloaded: 1000, total: 1000, finished: false },
        { downloaded: 1000, total: 1000, finished: true },
      ],
    ],
    [
      "without a content length",
      [{ event: "Started", data: {} }, { event: "Progress", data: { chunkLength: 4096 } }, { event: "Finished" }],
      [
        { downloaded: 0, total: 0, finished: false },
        { downloaded: 4096, total: 0, finished: false },
        { downloaded: 0, total: 0, finished: true },
      ],
    ],
    [
      "with a null content length and an unknown event",
      [{ event: "Started", data: { contentLength: null } }, { event: "Paused" }, "noise", { event: "Finished" }],
      [
        { downloaded: 0, total: 0, finished: false },
        { downloaded: 0, total: 0, finished: true },
      ],
    ],
  ])("reports the download %s, then closes the handle and restarts", async (_name, events, expected) => {
    const shell = installingShell(events);
    const reports: InstallProgress[] = [];
    expect(await installUpdate("0.3.0", (report) => reports.push(report))).toEqual({ kind: "installing" });
    expect(reports).toEqual(expected);
    expect(shell.log).toEqual([
      "plugin:updater|check",
      "listen " + PROGRESS_EVENT,
      "plugin:updater|download_and_install",
      "unlisten " + PROGRESS_EVENT,
      "plugin:resources|close",
      "plugin:process|restart",
    ]);
    expect(shell.calls.find((call) => call.command === "plugin:updater|check")?.args).toEqual({ timeout: 30_000 });
    expect(shell.calls.find((call) => call.command === "plugin:updater|download_and_install")?.args).toEqual({ rid: 7 });
  });

  it("downloads nothing when the server now offers another version", async () => {
    const shell = installingShell([], () => null, () => ({ ...OFFER_ANSWER, rid: 8, version: "0.3.1", rawJson: {} }));
    expect(await installUpdate("0.3.0", () => {})).toEqual({
      kind: "changed",
      summary: { version: "0.3.1", date: "2026-12-01T10:00:00Z", body: "Fixes" },
    });
    expect(shell.calls.map((call) => [call.command, call.args])).toEqual([
      ["plugin:updater|check", { timeout: 30_000 }],
      ["plugin:resources|close", { rid: 8 }],
    ]);
  });

  it("says up to date when the offer was withdrawn", async () => {
    const shell = installingShell([], () => null, () => null);
    expect(await installUpdate("0.3.0", () => {})).toEqual({ kind: "up-to-date" });
    expect(shell.log).toEqual(["plugin:updater|check"]);
  });

  it("closes the handle and passes the failure on when the download fails", async () => {
    const shell = installingShell([{ event: "Started", data: { contentLength: 10 } }], () => {
      throw "signature verification failed";
    });
    await expect(installUpdate("0.3.0", () => {})).rejects.toBe("signature verification failed");
    expect(shell.log.slice(2)).toEqual(["plugin:updater|download_and_install", "unlisten " + PROGRESS_EVENT, "plugin:resources|close"]);
    expect(shell.listening()).toBe(false);
  });

  it("passes a failed restart on", async () => {
    installBridge({
      "plugin:updater|check": () => OFFER_ANSWER,
      "plugin:updater|download_and_install": () => null,
      "plugin:resources|close": () => {
        throw "gone";
      },
      "plugin:process|restart": () => {
        throw "restart refused";
      },
    });
    await expect(installUpdate("0.3.0", () => {})).rejects.toBe("restart refused");
  });

  it("passes a failed re-check on", async () => {
    installingShell([], () => null, () => {
      throw "network unreachable";
    });
    await expect(installUpdate("0.3.0", () => {})).rejects.toBe("network unreachable");
  });

  it("ignores reports that arrive after the download settled", async () => {
    // A shell whose stop function does not take effect at once.
    const shell = installBridge(
      {
        "plugin:updater|check": () => OFFER_ANSWER,
        "plugin:updater|download_and_install": () => null,
        "plugin:resources|close": () => null,
        "plugin:process|restart": () => null,
      },
      { stopIsLate: true },
    );
    const reports: InstallProgress[] = [];
    await installUpdate("0.3.0", (report) => reports.push(report));
    shell.emit({ event: "Progress", data: { chunkLength: 5 } });
    expect(reports).toEqual([]);
    expect(shell.log).toContain("plugin:process|restart");
  });

  it("installs without progress reports when the shell cannot listen", async () => {
    const shell = installBridge(
      {
        "plugin:updater|check": () => OFFER_ANSWER,
        "plugin:updater|download_and_install": () => null,
        "plugin:resources|close": () => null,
        "plugin:process|restart": () => null,
      },
      { listen: false },
    );
    expect(await installUpdate("0.3.0", () => {})).toEqual({ kind: "installing" });
    expect(shell.log).toEqual(["plugin:updater|check", "plugin:updater|download_and_install", "plugin:resources|close", "plugin:process|restart"]);
  });
});
