/** The store payload's JSON value, or undefined when the text is not JSON. */
export function readPayload(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}
