import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, relative } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { parseAgentLog } from "../parsers/index";
import { writeHeavyHome } from "./heavyHome";

const roots: string[] = [];
const home = () => {
  const root = mkdtempSync(join(tmpdir(), "heavy-home-"));
  roots.push(root);
  return root;
};
afterAll(() => roots.forEach((root) => rmSync(root, { recursive: true, force: true })));

const OPTIONS = { sessions: 24, totalBytes: 3 * 1024 * 1024 };

describe("writeHeavyHome", () => {
  it("writes the same files with the same bytes for the same options", () => {
    const [a, b] = [home(), home()];
    const first = writeHeavyHome(a, OPTIONS);
    const second = writeHeavyHome(b, OPTIONS);
    expect(second.map((s) => relative(b, s.path))).toEqual(first.map((s) => relative(a, s.path)));
    for (let i = 0; i < first.length; i++) {
      expect(readFileSync(second[i]!.path).equals(readFileSync(first[i]!.path))).toBe(true);
    }
    const other = writeHeavyHome(home(), { ...OPTIONS, seed: 99 });
    expect(readFileSync(other[0]!.path).equals(readFileSync(first[0]!.path))).toBe(false);
  });

  it("writes logs that the agents' parsers read whole, with replies, code and tool calls", () => {
    const made = writeHeavyHome(home(), OPTIONS);
    expect(new Set(made.map((s) => s.agent))).toEqual(new Set(["claude-code", "codex"]));
    let withTools = 0;
    let codeBlocks = 0;
    for (const source of made) {
      const text = readFileSync(source.path, "utf8");
      expect(Buffer.byteLength(text)).toBe(source.bytes);
      const result = parseAgentLog(source.agent, text, source.path);
      expect(result.skippedLines, source.path).toBe(0);
      const messages = result.session!.messages;
      expect(messages.some((m) => m.role === "user" && m.text.length > 0)).toBe(true);
      expect(messages.some((m) => m.role === "assistant" && m.text.length > 200)).toBe(true);
      expect(result.session!.title).not.toMatch(/session$/);
      if (messages.some((m) => m.role === "tool" && m.toolName)) withTools += 1;
      codeBlocks += messages.reduce((sum, m) => sum + m.codeBlocks.length, 0);
    }
    expect(withTools).toBeGreaterThan(made.length / 2);
    expect(codeBlocks).toBeGreaterThan(made.length);
  });

  it("lands near the aimed total, with sessions of very different sizes", () => {
    const made = writeHeavyHome(home(), { sessions: 60, totalBytes: 12 * 1024 * 1024 });
    const total = made.reduce((sum, s) => sum + s.bytes, 0);
    expect(total / (12 * 1024 * 1024)).toBeGreaterThan(0.9);
    expect(total / (12 * 1024 * 1024)).toBeLessThan(1.12);
    const sizes = made.map((s) => s.bytes).sort((a, b) => a - b);
    expect(sizes.at(-1)! / sizes[Math.floor(sizes.length / 2)]!).toBeGreaterThan(4);
  });
});
