// Claude Code log records shared by the viewer's tests in the test document and in the
// browser: a tool's result that carries text and an embedded picture.

/** A 1×1 PNG, so a browser really decodes the thumbnail. */
export const ONE_PIXEL_PNG =
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

export function toolResultWithImage(toolUseId: string, text: string, timestamp: string): unknown {
  return {
    type: "user",
    timestamp,
    message: {
      role: "user",
      content: [
        {
          type: "tool_result",
          tool_use_id: toolUseId,
          content: [
            { type: "text", text },
            { type: "image", source: { type: "base64", media_type: "image/png", data: ONE_PIXEL_PNG } },
          ],
        },
      ],
    },
  };
}
