import type { CodeBlock } from "../types";

const FENCE = /```([^\n`]*)\n([\s\S]*?)```/g;

/**
 * Fenced code blocks of a message text, left to right. The body keeps the line feed before
 * the closing fence; a fence that never closes yields nothing.
 */
export function extractCodeBlocks(text: string): CodeBlock[] {
  if (!text.includes("```")) return [];
  const blocks: CodeBlock[] = [];
  for (const match of text.matchAll(FENCE)) {
    const lang = (match[1] ?? "").trim();
    blocks.push({ lang: lang.length > 0 ? lang : "text", code: match[2] ?? "" });
  }
  return blocks;
}
