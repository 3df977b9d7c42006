// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mountApp } from "../appTestSupport";
import type { MountedApp } from "../appTestSupport";
import { summary } from "../testSupport";

const cached = [
  summary("s1", { sourceKey: "/s/one.jsonl", filePath: "/s/one.jsonl", title: "First", updatedAt: "2025-05-02T00:00:00.000Z" }),
  summary("s2", { sourceKey: "/s/two.jsonl", filePath: "/s/two.jsonl", title: "Second", updatedAt: "2025-05-01T00:00:00.000Z" }),
];

function claudeLog(prompt: string): string {
  const line = (type: string, content: unknown, minute: number) =>
    JSON.stringify({ type, cwd: "/work/p", timestamp: `2025-05-0${minute}T00:00:00.000Z`, message: { role: type, content } });
  return [line("user", prompt, 1), line("assistant", [{ type: "tool_use", id: "t", name: "Bash", input: { command: "ls" } }], 2)].join("\n");
}

let app: MountedApp;
let container: HTMLElement;
let written: { dir: string; filename: string; content: string }[];
let releaseDialog: ((folder: string | null) => void) | null;
let reads: string[];

beforeEach(async () => {
  written = [];
  releaseDialog = null;
  reads = [];
  app = await mountApp(cached, (command, args) => {
    if (command === "read_log_file") {
      reads.push(String(args.path));
      return claudeLog(args.path === "/s/one.jsonl" ? "Fix the first bug" : "Fix the second bug");
    }
    if (command === "plugin:dialog|open") return new Promise((resolve) => (releaseDialog = resolve));
    if (command === "write_export") {
      if (String(args.dir).trim() === "") throw "invalid export folder";
      written.push(args as unknown as (typeof written)[number]);
      return `${String(args.dir)}/${String(args.filename)}`;
    }
    return null;
  });
  container = app.container;
});

afterEach(() => app.unmount());

const button = (name: string) =>
  [...container.querySelectorAll<HTMLButtonElement>(".toolbar button")].find((el) => el.textContent === name)!;

async function settle() {
  for (let i = 0; i < 5; i += 1) await act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
}

describe("the toolbar's export controls", () => {
  it("stand in their places: the checkbox before the language button, the buttons last", () => {
    const actions = container.querySelector(".toolbar-actions")!;
    const check = actions.querySelector("label.tool-check")!;
    expect(check.textContent).toBe("Include tool calls in export");
    expect(check.querySelector<HTMLInputElement>("input[type=checkbox]")!.checked).toBe(false);
    expect(check.nextElementSibling?.getAttribute("aria-label")).toBe("Switch language");
    const last = [...actions.children].slice(-2).map((el) => [el.textContent, el.className]);
    expect(last).toEqual([
      ["Export all (.md)", "btn"],
      ["Export this session", "btn primary"],
    ]);
  });

  it("export the selected session with the key e, and stay disabled while it runs", async () => {
    const key = new KeyboardEvent("keydown", { key: "e", cancelable: true });
    act(() => void window.dispatchEvent(key));
    // Left unhandled, the key would go on into the folder dialog as typed text.
    expect(key.defaultPrevented).toBe(true);
    await settle();
    expect(button("Export this session").disabled).toBe(true);
    expect(button("Export all (.md)").disabled).toBe(true);
    await act(async () => releaseDialog?.("/out"));
    await settle();
    expect(written.map((file) => file.filename)).toEqual(["2025-05-02-claude-code-Fix-the-first-bug.md"]);
    expect(written[0]!.content).not.toContain("```json");
    expect(container.querySelector(".notice.real.closable [role=status]")?.textContent).toBe(
      "Exported 2025-05-02-claude-code-Fix-the-first-bug.md to /out",
    );
    expect(button("Export this session").disabled).toBe(false);
    // The viewer's kept session was exported; its source was read only for the viewer.
    expect(reads).toEqual(["/s/one.jsonl"]);
  });

  it("export every session with the checkbox's tool calls, and show a refusal", async () => {
    const check = container.querySelector<HTMLInputElement>(".tool-check input")!;
    act(() => check.click());
    act(() => button("Export all (.md)").click());
    await settle();
    await act(async () => releaseDialog?.("/out"));
    await settle();
    expect(written.map((file) => file.filename)).toEqual([
      "index.md",
      expect.stringMatching(/-First\.md$/),
      expect.stringMatching(/-Second\.md$/),
    ]);
    expect(written[1]!.content).toContain("```json");
    expect(container.querySelector(".notice.real.closable [role=status]")?.textContent).toBe(
      "Exported 2 sessions and index.md to /out",
    );

    act(() => button("Export all (.md)").click());
    await settle();
    await act(async () => releaseDialog?.("   "));
    await settle();
    expect(container.querySelector(".notice.real.closable [role=status]")).toBeNull();
    expect(container.querySelector(".notice.error.closable [role=alert]")?.textContent).toBe("Export failed: invalid export folder");
    expect(written).toHaveLength(3);
  });
});
