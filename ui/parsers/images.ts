// Images inside message content. One collector serves one parse: it recognises image
// items and counts them in every mode, and in "embedded" mode checks each one and keeps it
// as a data URL within fixed limits, recording what it cannot keep as a placeholder.
// Only the first 32 base64 characters are ever decoded (to test the signature); the
// payload itself is passed through untouched and its size computed from its length.

import { field, firstPresent, isPlainObject, type JsonRecord } from "./shared/json";
import { cutUnits } from "./shared/text";
import type { ImageEntry, ImageMime, ImageStatus, MediaMode } from "./types";

export const IMAGE_MAX_BYTES = 4 * 1024 * 1024;
export const IMAGES_PER_MESSAGE = 8;
export const EMBEDDED_BYTES_PER_PARSE = 16 * 1024 * 1024;
const ALT_TEXT_LIMIT = 120;
const SIGNATURE_CHARS = 32;

const ACCEPTED_MIME: Readonly<Record<string, ImageMime>> = Object.freeze({
  "image/png": "image/png",
  "image/jpeg": "image/jpeg",
  "image/jpg": "image/jpeg",
  "image/gif": "image/gif",
  "image/webp": "image/webp",
});

export type ImageDescriptor =
  | { kind: "embedded"; mime: unknown; data: unknown; alt?: unknown }
  | { kind: "url"; value: string; alt?: unknown }
  | { kind: "placeholder"; status: ImageStatus; alt?: unknown };

export type ImageCheck =
  | { ok: false; status: ImageStatus }
  | { ok: true; mime: ImageMime; payload: string; byteLength: number };

export interface CollectedImages {
  images: ImageEntry[];
  found: number;
}

const NO_IMAGES: CollectedImages = Object.freeze({ images: Object.freeze([]) as unknown as ImageEntry[], found: 0 });

export class ImageCollector {
  readonly mode: MediaMode;
  usedBytes = 0;

  constructor(mode: MediaMode | string | undefined = "none") {
    this.mode = mode === undefined || mode === "none" ? "none" : "embedded";
  }

  /** The image items of one content value, with ids `<prefix>-image-<position>`. */
  collectContent(content: unknown, idPrefix: string): CollectedImages {
    const items = Array.isArray(content) ? content : isPlainObject(content) ? [content] : undefined;
    if (items === undefined) return NO_IMAGES;
    let images: ImageEntry[] | undefined;
    let found = 0;
    for (let position = 0; position < items.length; position += 1) {
      const descriptor = describeImagePart(items[position]);
      if (descriptor === undefined) continue;
      found += 1;
      if (this.mode === "none") continue;
      (images ??= []).push(this.entryFor(descriptor, `${idPrefix}-image-${position}`, found));
    }
    // Most content holds no image: share one empty answer instead of allocating one.
    return found === 0 ? NO_IMAGES : { images: images ?? [], found };
  }

  private entryFor(descriptor: ImageDescriptor, id: string, found: number): ImageEntry {
    const alt = imageAltText(descriptor.alt);
    const placeholder = (status: ImageStatus): ImageEntry => withAlt({ id, status }, alt);
    if (found > IMAGES_PER_MESSAGE) return placeholder("limit");
    const check = resolveImage(descriptor);
    if (!check.ok) return placeholder(check.status);
    if (this.usedBytes + check.byteLength > EMBEDDED_BYTES_PER_PARSE) return placeholder("limit");
    this.usedBytes += check.byteLength;
    return withAlt(
      {
        id,
        status: "embedded",
        mime: check.mime,
        dataUrl: `data:${check.mime};base64,${check.payload}`,
        byteLength: check.byteLength,
      },
      alt,
    );
  }
}

function withAlt(entry: ImageEntry, alt: string | undefined): ImageEntry {
  if (alt !== undefined) entry.alt = alt;
  return entry;
}

/** What one content item holds as an image, or undefined when it is not an image. */
export function describeImagePart(item: unknown): ImageDescriptor | undefined {
  if (!isPlainObject(item)) return undefined;
  const descriptor = describeImageKind(item);
  // The alt source is looked up only once the item is known to be an image.
  if (descriptor !== undefined) descriptor.alt = firstPresent(item, "alt", "filename", "fileName", "name");
  return descriptor;
}

function describeImageKind(item: JsonRecord): ImageDescriptor | undefined {
  const typeValue = field(item, "type");
  const type = typeof typeValue === "string" ? typeValue.toLowerCase() : undefined;

  const inline = firstObject(item, "inlineData", "inline_data");
  if (inline) return { kind: "embedded", mime: firstPresent(inline, "mimeType", "mime_type"), data: field(inline, "data") };

  const fileData = firstObject(item, "fileData", "file_data");
  if (fileData) {
    const uri = firstPresent(fileData, "fileUri", "file_uri", "uri");
    return typeof uri === "string" ? { kind: "url", value: uri } : { kind: "placeholder", status: "unsupported" };
  }

  if (type === "image") return describeImageItem(item);
  if (type === "input_image" || type === "image_url" || type === "output_image") return describeImageUrlItem(item);
  if (type === "file") return describeFileItem(item);
  return describeOtherItem(item);
}

function describeImageItem(item: JsonRecord): ImageDescriptor {
  const source = field(item, "source");
  if (isPlainObject(source)) {
    const data = field(source, "data");
    if (typeof data === "string") {
      const mime = firstPresent(source, "media_type", "mime_type") ?? field(item, "mime_type");
      return { kind: "embedded", mime, data };
    }
    const url = field(source, "url");
    if (typeof url === "string") return { kind: "url", value: url };
    return { kind: "placeholder", status: "unsupported" };
  }
  const url = field(item, "url");
  if (typeof url === "string") return { kind: "url", value: url };
  const data = field(item, "data");
  if (typeof data === "string") {
    return { kind: "embedded", mime: firstPresent(item, "mime", "media_type", "mimeType", "mime_type"), data };
  }
  return pathOrUnsupported(item);
}

function describeImageUrlItem(item: JsonRecord): ImageDescriptor {
  const address = imageUrlAddress(item);
  if (address.length > 0) return { kind: "url", value: address };
  const data = field(item, "data");
  if (typeof data === "string") {
    return { kind: "embedded", mime: firstPresent(item, "mime", "mime_type", "mimeType"), data };
  }
  return pathOrUnsupported(item);
}

function imageUrlAddress(item: JsonRecord): string {
  const direct = field(item, "image_url");
  if (typeof direct === "string") return direct;
  const camel = field(item, "imageUrl");
  if (typeof camel === "string") return camel;
  const holder = firstObject(item, "image_url", "imageUrl");
  const url = holder ? field(holder, "url") : undefined;
  return typeof url === "string" ? url : "";
}

function describeFileItem(item: JsonRecord): ImageDescriptor | undefined {
  const mime = firstPresent(item, "mime", "mimeType", "mime_type", "media_type");
  const urlValue = field(item, "url");
  const address = typeof urlValue === "string" ? urlValue : "";
  if (!address.startsWith("data:image/") && !isImageMime(mime)) return undefined;
  if (address.length > 0) return { kind: "url", value: address };
  const data = field(item, "data");
  if (typeof data === "string") return { kind: "embedded", mime, data };
  return pathOrUnsupported(item);
}

function describeOtherItem(item: JsonRecord): ImageDescriptor | undefined {
  const mime = firstPresent(item, "mime", "mimeType", "mime_type", "media_type");
  if (!isImageMime(mime)) return undefined;
  const data = field(item, "data");
  if (typeof data === "string") return { kind: "embedded", mime, data };
  const url = field(item, "url");
  if (typeof url === "string") return { kind: "url", value: url };
  return pathOrUnsupported(item);
}

function pathOrUnsupported(item: JsonRecord): ImageDescriptor {
  const isPath = typeof field(item, "path") === "string" || typeof field(item, "filePath") === "string";
  return { kind: "placeholder", status: isPath ? "local" : "unsupported" };
}

function isImageMime(mime: unknown): boolean {
  return typeof mime === "string" && mime.slice(0, 6).toLowerCase() === "image/";
}

function firstObject(item: JsonRecord, ...keys: string[]): JsonRecord | undefined {
  for (const key of keys) {
    const value = field(item, key);
    if (isPlainObject(value)) return value;
  }
  return undefined;
}

/** Checks a descriptor: a placeholder keeps its status, addresses and data are checked. */
export function resolveImage(descriptor: ImageDescriptor): ImageCheck {
  if (descriptor.kind === "placeholder") return { ok: false, status: descriptor.status };
  if (descriptor.kind === "url") return resolveImageUrl(descriptor.value);
  if (typeof descriptor.data !== "string") return { ok: false, status: "unsupported" };
  if (descriptor.data.startsWith("data:")) return resolveImageUrl(descriptor.data);
  return checkBase64Image(descriptor.mime, descriptor.data);
}

/** Data URLs are checked like inline data; web addresses and files are never fetched. */
export function resolveImageUrl(address: string): ImageCheck {
  if (address.startsWith("data:")) {
    const comma = address.indexOf(",");
    if (comma < 5) return { ok: false, status: "unsupported" };
    const pieces = address.slice(5, comma).toLowerCase().split(";").map((piece) => piece.trim());
    if (!pieces.includes("base64")) return { ok: false, status: "unsupported" };
    return checkBase64Image(pieces[0], address.slice(comma + 1));
  }
  if (/^https?:\/\//i.test(address)) return { ok: false, status: "remote" };
  if (/^(?:file:|\/|~\/|[A-Za-z]:[\\/])/.test(address)) return { ok: false, status: "local" };
  return { ok: false, status: "unsupported" };
}

const BASE64_TEXT = /^[A-Za-z0-9+/]+={0,2}$/;

/** Checks base64 image data against its declared MIME type, without decoding the payload. */
export function checkBase64Image(mimeValue: unknown, base64: string): ImageCheck {
  const mime = normalizeImageMime(mimeValue);
  if (mime === undefined) return { ok: false, status: "unsupported" };
  const padding = base64.endsWith("==") ? 2 : base64.endsWith("=") ? 1 : 0;
  const byteLength = Math.floor((base64.length * 3) / 4) - padding;
  // The size is judged before the text, so an oversized image is reported as such.
  if (byteLength > IMAGE_MAX_BYTES) return { ok: false, status: "too-large" };
  if (base64.length === 0 || base64.length % 4 !== 0 || !BASE64_TEXT.test(base64)) {
    return { ok: false, status: "unsupported" };
  }
  const head = decodeBase64(base64.slice(0, SIGNATURE_CHARS));
  if (head === undefined || !hasImageSignature(head, mime)) return { ok: false, status: "unsupported" };
  return { ok: true, mime, payload: base64, byteLength };
}

function decodeBase64(text: string): Uint8Array | undefined {
  try {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
    return bytes;
  } catch {
    return undefined;
  }
}

/** One of the four shown MIME types ("image/jpg" read as "image/jpeg"), or undefined. */
export function normalizeImageMime(value: unknown): ImageMime | undefined {
  if (typeof value !== "string") return undefined;
  const key = value.trim().toLowerCase();
  return Object.prototype.hasOwnProperty.call(ACCEPTED_MIME, key) ? ACCEPTED_MIME[key] : undefined;
}

const SIGNATURES: Readonly<Record<ImageMime, (bytes: Uint8Array) => boolean>> = {
  "image/png": (b) => startsWith(b, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  "image/jpeg": (b) => startsWith(b, [0xff, 0xd8, 0xff]),
  "image/gif": (b) => startsWith(b, [0x47, 0x49, 0x46, 0x38]) && (b[4] === 0x37 || b[4] === 0x39) && b[5] === 0x61,
  "image/webp": (b) => startsWith(b, [0x52, 0x49, 0x46, 0x46]) && startsWith(b.subarray(8), [0x57, 0x45, 0x42, 0x50]),
};

/** Whether the first bytes match the MIME type's signature; the type is never guessed. */
export function hasImageSignature(bytes: Uint8Array, mime: ImageMime): boolean {
  return SIGNATURES[mime](bytes);
}

function startsWith(bytes: Uint8Array, signature: readonly number[]): boolean {
  if (bytes.length < signature.length) return false;
  return signature.every((byte, i) => bytes[i] === byte);
}

/** A file's own name from an alt source, without control characters, at most 120 units. */
export function imageAltText(value: unknown): string | undefined {
  if (typeof value !== "string") return undefined;
  const name = value.slice(Math.max(value.lastIndexOf("/"), value.lastIndexOf("\\")) + 1);
  // eslint-disable-next-line no-control-regex
  const clean = name.replace(/[\u0000-\u001f\u007f-\u009f]/g, "").trim();
  return clean.length === 0 ? undefined : cutUnits(clean, ALT_TEXT_LIMIT);
}
