// An agent's icon: drawn paths when the icon set has some for the agent, else its glyph.
// The set is left empty on purpose: the agents' own logos belong to their makers, so every
// agent is shown by the glyph of the agent table.
import type { CSSProperties } from "react";
import { AGENTS, isAgentId } from "../../parsers/index";
import type { AgentId, AgentInfo } from "../../parsers/index";

export const AGENT_ICONS: Partial<Record<AgentId, readonly string[]>> = {};

export function agentInfo(agent: string): Readonly<AgentInfo> | undefined {
  return isAgentId(agent) ? AGENTS[agent] : undefined;
}

interface AgentIconProps {
  agent: string;
  size?: number;
  muted?: boolean;
}

export function AgentIcon({ agent, size = 18, muted = false }: AgentIconProps) {
  const info = agentInfo(agent);
  const paths = isAgentId(agent) ? AGENT_ICONS[agent] : undefined;
  const style = {
    width: size,
    height: size,
    "--agent-color": info?.iconColor ?? info?.color,
  } as CSSProperties;
  return (
    <span className={muted ? "agent-icon muted" : "agent-icon"} style={style} aria-hidden="true" title={info?.label ?? agent}>
      {paths ? (
        <svg width={size} height={size} viewBox="0 0 24 24" fill="currentColor" fillRule="evenodd">
          {paths.map((d, index) => (
            <path key={index} d={d} />
          ))}
        </svg>
      ) : (
        <span className="agent-glyph" style={{ fontSize: Math.round(size * 0.58) }}>
          {info?.glyph ?? "?"}
        </span>
      )}
    </span>
  );
}
