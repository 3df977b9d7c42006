export { parseCopilot } from "./copilot";
export { parseOpenCode, toolOutputText } from "./opencode";
