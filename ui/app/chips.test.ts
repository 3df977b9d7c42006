import { describe, expect, it } from "vitest";
import { AGENT_IDS } from "../parsers/index";
import { visibleAgentChips } from "./chips";

describe("visibleAgentChips", () => {
  it("shows every agent in table order before any scan has listed sources", () => {
    expect(visibleAgentChips(null, "all", AGENT_IDS)).toEqual([...AGENT_IDS]);
  });

  it("shows the detected agents in table order", () => {
    expect(visibleAgentChips(new Set(["gemini", "codex", "claude-code"]), "all", AGENT_IDS)).toEqual([
      "claude-code",
      "codex",
      "gemini",
    ]);
  });

  it("keeps a chosen agent whose sources vanished in front", () => {
    expect(visibleAgentChips(new Set(["codex"]), "kimi", AGENT_IDS)).toEqual(["kimi", "codex"]);
    expect(visibleAgentChips(new Set(["codex", "kimi"]), "kimi", AGENT_IDS)).toEqual(["codex", "kimi"]);
    expect(visibleAgentChips(new Set(), "kimi", AGENT_IDS)).toEqual(["kimi"]);
  });
});
