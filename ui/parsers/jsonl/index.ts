export { parseAntigravity } from "./antigravity";
export { parseBuddyLog, parseCodeBuddy, parseWorkBuddy } from "./buddy";
export { parseClaudeCode } from "./claude-code";
export { parseCodex } from "./codex";
export { parseCursor } from "./cursor";
export { parseOpenClaw } from "./openclaw";
