// Fixture logs for the parser tests, and the expectations shared by every agent's tests.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { ParsedSession } from "../types";

const FIXTURES = fileURLToPath(new URL("../fixtures/", import.meta.url));

export function readFixture(agent: string, name: string): string {
  return readFileSync(join(FIXTURES, agent, name), "utf8");
}

/** Every fixture file, as [agent, file name, text]. */
export function allFixtures(): [string, string, string][] {
  const found: [string, string, string][] = [];
  for (const agent of readdirSync(FIXTURES)) {
    for (const name of readdirSync(join(FIXTURES, agent))) found.push([agent, name, readFixture(agent, name)]);
  }
  return found;
}

/** The session as mode "none" gives it: the same messages without their images. */
export function withoutImages(session: ParsedSession): ParsedSession {
  return {
    ...session,
    messages: session.messages.map(({ images: _images, ...message }) => message),
  };
}

export const PNG_48 = "iVBORw0KGgpBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFB";

export function embeddedPng(id: string) {
  return { id, status: "embedded", mime: "image/png", dataUrl: `data:image/png;base64,${PNG_48}`, byteLength: 48 } as const;
}
