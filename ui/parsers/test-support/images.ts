// Builders of image payloads for tests: real signatures padded to a chosen decoded size.
import { Buffer } from "node:buffer";

const SIGNATURES = {
  png: [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a],
  jpeg: [0xff, 0xd8, 0xff, 0xe0],
  gif: [0x47, 0x49, 0x46, 0x38, 0x39, 0x61],
  webp: [0x52, 0x49, 0x46, 0x46, 0, 0, 0, 0, 0x57, 0x45, 0x42, 0x50],
} as const;

/** Base64 text of `byteLength` bytes that begin with the format's signature. */
export function imageBase64(format: keyof typeof SIGNATURES, byteLength = 64): string {
  const bytes = Buffer.alloc(byteLength, 0x41);
  Buffer.from(SIGNATURES[format]).copy(bytes);
  return bytes.toString("base64");
}

/** A tiny PNG item in the Anthropic shape. */
export function pngBlock(byteLength = 64): Record<string, unknown> {
  return { type: "image", source: { type: "base64", media_type: "image/png", data: imageBase64("png", byteLength) } };
}
