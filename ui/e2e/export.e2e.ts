// Export in a real browser: the built page against the real command host, which writes the
// files into a temporary folder. Only the folder dialog is answered by the test, since the
// host has no window to show it in.
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import type { Page } from "playwright-core";
import { FIXTURE_SESSIONS, TOOL_PHRASE, writeSession } from "./fixtureHome";
import { hostBinary, launchBrowser, makeWorld, startHost } from "./harness";
import type { Browser, Host } from "./harness";

const SESSION_COUNT = FIXTURE_SESSIONS.length;
const DIALOG = "/invoke/plugin:dialog|open";

let world: ReturnType<typeof makeWorld>;
let host: Host;
let browser: Browser;
let page: Page;
/** What the folder dialog answers next, and the arguments it was opened with. */
let chosenFolder: string | null = null;
const dialogs: unknown[] = [];

async function answerFolderDialog(target: Page) {
  await target.route(
    (url) => decodeURIComponent(url.pathname) === DIALOG,
    async (route) => {
      dialogs.push(JSON.parse(route.request().postData() ?? "{}"));
      await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(chosenFolder) });
    },
  );
}

const toast = (target: Page) => target.locator(".notice.real.closable [role=status]");
const exportError = (target: Page) => target.locator(".notice.error.closable [role=alert]");

describe("export with the real host", { skip: !existsSync(hostBinary()) && `no ${hostBinary()}` }, () => {
  before(async () => {
    world = makeWorld();
    host = await startHost(world.home, world.dataHome);
    browser = await launchBrowser(world.profile);
    page = await browser.context.newPage();
    await answerFolderDialog(page);
    await page.goto(`${host.url}/index.html`);
    await page.locator(".notice.real.closable").filter({ hasText: `Found ${SESSION_COUNT} sessions` }).waitFor();
  });

  after(async () => {
    await browser?.close();
    await host?.stop();
    world?.remove();
  });

  it("writes the selected session, with its tool calls when asked, into a new folder", async () => {
    const folder = join(world.root, "exports", "one", "deep");
    chosenFolder = folder;
    await page.locator(".session-item").filter({ hasText: "Speed up the tile renderer" }).click();
    await page.getByLabel("Include tool calls in export").check();
    await page.getByRole("button", { name: "Export this session" }).click();

    const name = "2025-06-01-claude-code-Speed-up-the-tile-renderer.md";
    await toast(page).filter({ hasText: `Exported ${name} to ${folder}` }).waitFor();
    assert.deepEqual(dialogs.at(-1), { directory: true, multiple: false, title: "Choose an export folder" });
    assert.deepEqual(readdirSync(folder), [name]);
    const text = readFileSync(join(folder, name), "utf8");
    assert.match(text, /^# Speed up the tile renderer\n\n- \*\*Agent:\*\* Claude Code\n- \*\*Project:\*\* atlas\n/);
    assert.ok(text.includes("## 👤 You\n\nSpeed up the tile renderer\n"));
    assert.ok(text.includes(TOOL_PHRASE), "the tool call's input is missing");
    assert.ok(text.endsWith("_Exported with Talvora — local, open source, no cloud._\n"));
  });

  it("writes index.md and every session, whatever the agent filter", async () => {
    const folder = join(world.root, "exports", "all");
    chosenFolder = folder;
    await page.getByRole("group", { name: "Filter by agent" }).getByRole("button").filter({ hasText: "Codex" }).click();
    await page.getByRole("button", { name: "Export all (.md)" }).click();
    await toast(page).filter({ hasText: `Exported ${SESSION_COUNT} sessions and index.md to ${folder}` }).waitFor();

    const files = readdirSync(folder).sort();
    assert.equal(files.length, SESSION_COUNT + 1);
    assert.ok(files.includes("index.md"));
    const index = readFileSync(join(folder, "index.md"), "utf8");
    assert.match(index, /^# Talvora — Index\n\nExported 5 session\(s\)\.\n\n## atlas\n/);
    for (const session of FIXTURE_SESSIONS) {
      const link = new RegExp(`^- \\[${session.title}\\]\\(([^)]+)\\) — `, "m").exec(index);
      assert.ok(link, `index.md does not list ${session.title}`);
      assert.ok(files.includes(link[1]!), `index.md links to ${link[1]}, which was not written`);
      assert.match(readFileSync(join(folder, link[1]!), "utf8"), new RegExp(`^# ${session.title}\\n`));
    }
    await page.getByRole("group", { name: "Filter by agent" }).getByRole("button").filter({ hasText: "All agents" }).click();
  });

  it("shows the writer's own error when the folder cannot be made", async () => {
    const blocker = join(world.root, "a-file");
    writeFileSync(blocker, "not a folder");
    chosenFolder = join(blocker, "exports");
    await page.getByRole("button", { name: "Export all (.md)" }).click();
    await exportError(page).filter({ hasText: /^Export failed: Not a directory \(os error 20\)$/ }).waitFor();
    assert.equal(await toast(page).count(), 0);
  });

  it("leaves no trace when the dialog is cancelled", async () => {
    chosenFolder = null;
    const opened = dialogs.length;
    await page.getByRole("button", { name: "Export this session" }).click();
    await page.waitForFunction(
      (count) =>
        (window as unknown as { __bridgeCalls: { command: string }[] }).__bridgeCalls.filter(
          (call) => call.command === "plugin:dialog|open",
        ).length > count,
      opened,
    );
    await page.getByRole("button", { name: "Export this session" }).and(page.locator(":enabled")).waitFor();
    assert.equal(await exportError(page).count(), 0);
    assert.equal(await toast(page).count(), 0);
  });

  it("writes a session whose title holds runs of full stops under a name the writer accepts", async () => {
    const title = "Release v1.2... then ship.";
    writeSession(world.home, {
      path: ".claude/projects/-work-dots/3333-cccc.jsonl",
      agent: "claude-code",
      title,
      project: "dots",
      lines: [{ type: "user", cwd: "/work/dots", timestamp: "2025-06-02T08:00:00.000Z", message: { role: "user", content: title } }],
    });
    await page.getByRole("button", { name: "Rescan" }).click();
    await page.locator(".notice.real.closable").filter({ hasText: `Found ${SESSION_COUNT + 1} sessions` }).waitFor();
    const folder = join(world.root, "exports", "dots");
    chosenFolder = folder;
    await page.locator(".session-item").filter({ hasText: title }).click();
    await page.getByRole("button", { name: "Export this session" }).click();
    const name = "2025-06-02-claude-code-Release-v1.2.-then-ship.md";
    await toast(page).filter({ hasText: `Exported ${name} to ${folder}` }).waitFor();
    assert.match(readFileSync(join(folder, name), "utf8"), /^# Release v1\.2\.\.\. then ship\.\n/);
  });
});
