import { describe, expect, it } from "vitest";
import {
  checkBase64Image,
  describeImagePart,
  ImageCollector,
  imageAltText,
  normalizeImageMime,
  resolveImageUrl,
} from "./images";
import { imageBase64, pngBlock } from "./test-support/images";

const MiB = 1024 * 1024;

describe("ImageCollector", () => {
  it("counts images in mode none without keeping any", () => {
    const collector = new ImageCollector("none");
    expect(collector.collectContent([pngBlock(), { type: "text", text: "x" }], "m-0")).toEqual({ images: [], found: 1 });
    expect(collector.usedBytes).toBe(0);
  });

  it("numbers images by their position in the content list", () => {
    const { images } = new ImageCollector("embedded").collectContent([{ type: "text", text: "x" }, pngBlock(64)], "m-4");
    expect(images).toStrictEqual([
      { id: "m-4-image-1", status: "embedded", mime: "image/png", dataUrl: `data:image/png;base64,${imageBase64("png", 64)}`, byteLength: 64 },
    ]);
  });

  it("reads a lone object as a one-item list and ignores other values", () => {
    const collector = new ImageCollector("embedded");
    expect(collector.collectContent(pngBlock(), "m").found).toBe(1);
    expect(collector.collectContent("text", "m").found).toBe(0);
    expect(collector.collectContent(null, "m").found).toBe(0);
  });

  it("keeps eight images of one list and marks the ninth as over the limit", () => {
    const { images, found } = new ImageCollector("embedded").collectContent(Array.from({ length: 9 }, () => pngBlock()), "m");
    expect(found).toBe(9);
    expect(images.map((image) => image.status)).toEqual([...Array(8).fill("embedded"), "limit"]);
  });

  it("caps the bytes embedded by one parse and still fits a later smaller image", () => {
    const collector = new ImageCollector("embedded");
    const statuses = [4, 4, 4, 3, 2, 1].map((size, index) => {
      const { images } = collector.collectContent([pngBlock(size * MiB)], `m-${index}`);
      return images[0]?.status;
    });
    expect(statuses).toEqual(["embedded", "embedded", "embedded", "embedded", "limit", "embedded"]);
    expect(collector.usedBytes).toBe(16 * MiB);
  });

  it("gives alt texts from file names", () => {
    const item = { ...pngBlock(), filename: "C:\\Users\\me\\shot.png" };
    expect(new ImageCollector("embedded").collectContent([item], "m").images[0]?.alt).toBe("shot.png");
  });
});

describe("describeImagePart", () => {
  const png = imageBase64("png");
  it.each<[string, unknown, unknown]>([
    ["Gemini inline data", { inlineData: { mimeType: "image/png", data: png } }, { kind: "embedded", mime: "image/png", data: png, alt: undefined }],
    ["Gemini file data", { file_data: { file_uri: "https://x/y.png" } }, { kind: "url", value: "https://x/y.png", alt: undefined }],
    ["file data without an address", { fileData: { uri: 5 } }, { kind: "placeholder", status: "unsupported", alt: undefined }],
    ["an image with a url source", { type: "image", source: { url: "https://x" } }, { kind: "url", value: "https://x", alt: undefined }],
    ["an image preferring its url to data", { type: "IMAGE", url: "https://x", data: png }, { kind: "url", value: "https://x", alt: undefined }],
    ["an image naming a path", { type: "image", path: "/tmp/a.png", name: "a" }, { kind: "placeholder", status: "local", alt: "a" }],
    ["an empty image item", { type: "image" }, { kind: "placeholder", status: "unsupported", alt: undefined }],
    ["an input_image with an address object", { type: "input_image", image_url: { url: "data:image/png;base64,xx" } }, { kind: "url", value: "data:image/png;base64,xx", alt: undefined }],
    ["an image_url with inline data", { type: "image_url", data: png, mime_type: "image/png" }, { kind: "embedded", mime: "image/png", data: png, alt: undefined }],
    ["a file that is an image", { type: "file", mimeType: "IMAGE/PNG", filePath: "/a.png" }, { kind: "placeholder", status: "local", alt: undefined }],
    ["a file holding an image data URL", { type: "file", url: "data:image/gif;base64,R0lG" }, { kind: "url", value: "data:image/gif;base64,R0lG", alt: undefined }],
    ["another item with an image MIME type prefers data", { mime: "image/png", data: png, url: "https://x" }, { kind: "embedded", mime: "image/png", data: png, alt: undefined }],
  ])("%s", (_name, item, expected) => {
    expect(describeImagePart(item)).toStrictEqual(expected);
  });

  it.each<[string, unknown]>([
    ["a document file", { type: "file", mime: "application/pdf", url: "https://x/doc.pdf" }],
    ["a text item", { type: "text", text: "hi" }],
    ["a list", [{ type: "image" }]],
    ["a text", "image"],
    ["an item with a non-image MIME type", { mime: "text/plain", data: "aGk=" }],
  ])("%s is not an image", (_name, item) => {
    expect(describeImagePart(item)).toBeUndefined();
  });
});

describe("image checks", () => {
  it.each<[string, unknown, string, string]>([
    ["PNG bytes labelled image/jpeg", "image/jpeg", imageBase64("png"), "unsupported"],
    ["an unknown MIME type", "image/bmp", imageBase64("png"), "unsupported"],
    ["a MIME type with parameters", "image/png; q=1", imageBase64("png"), "unsupported"],
    ["a line break inside", "image/png", `${imageBase64("png").slice(0, 8)}\n${imageBase64("png").slice(8)}`, "unsupported"],
    ["the URL-safe alphabet", "image/png", imageBase64("png").replace(/.$/, "_"), "unsupported"],
    ["a length not a multiple of 4", "image/png", imageBase64("png").slice(0, -1), "unsupported"],
    ["empty data", "image/png", "", "unsupported"],
    ["bytes that are too few for the signature", "image/png", "iVBORw==", "unsupported"],
    ["4 MiB and one byte, even of invalid characters", "image/png", "!".repeat(Math.ceil(((4 * MiB + 1) * 4) / 3) + 3), "too-large"],
  ])("%s", (_name, mime, data, status) => {
    expect(checkBase64Image(mime, data)).toEqual({ ok: false, status });
  });

  it("accepts exactly 4 MiB and every signature", () => {
    expect(checkBase64Image("image/png", imageBase64("png", 4 * MiB))).toMatchObject({ ok: true, byteLength: 4 * MiB });
    expect(checkBase64Image(" Image/JPG ", imageBase64("jpeg"))).toMatchObject({ ok: true, mime: "image/jpeg" });
    expect(checkBase64Image("image/gif", imageBase64("gif"))).toMatchObject({ ok: true, mime: "image/gif" });
    expect(checkBase64Image("image/webp", imageBase64("webp"))).toMatchObject({ ok: true, mime: "image/webp" });
  });

  it("computes the size from the length and padding", () => {
    expect(checkBase64Image("image/png", imageBase64("png", 10))).toMatchObject({ byteLength: 10 });
    expect(checkBase64Image("image/png", imageBase64("png", 11))).toMatchObject({ byteLength: 11 });
  });

  it("embeds JPEG bytes labelled image/jpg as image/jpeg", () => {
    const data = imageBase64("jpeg");
    const { images } = new ImageCollector("embedded").collectContent([{ type: "image", source: { media_type: "image/jpg", data } }], "m");
    expect(images[0]).toMatchObject({ status: "embedded", mime: "image/jpeg", dataUrl: `data:image/jpeg;base64,${data}` });
  });

  it.each<[string, string, string]>([
    ["a data URL without the base64 marker", `data:image/png,${imageBase64("png")}`, "unsupported"],
    ["a data URL with its scheme in capitals", `DATA:image/png;base64,${imageBase64("png")}`, "unsupported"],
    ["a data URL without a comma", "data:image/png;base64", "unsupported"],
    ["a web address", "HTTPS://example.com/a.png", "remote"],
    ["a file URL", "file:///tmp/a.png", "local"],
    ["an absolute path", "/tmp/a.png", "local"],
    ["a home-relative path", "~/a.png", "local"],
    ["a drive path", "C:\\a.png", "local"],
    ["a relative path", "images/a.png", "unsupported"],
  ])("%s", (_name, address, status) => {
    expect(resolveImageUrl(address)).toEqual({ ok: false, status });
  });

  it("embeds a data URL with its own MIME type", () => {
    const data = imageBase64("png");
    expect(resolveImageUrl(`data:Image/PNG ; base64,${data}`)).toEqual({ ok: true, mime: "image/png", payload: data, byteLength: 64 });
  });

  it("normalises MIME types", () => {
    expect(normalizeImageMime("IMAGE/WEBP")).toBe("image/webp");
    expect(normalizeImageMime("image/svg+xml")).toBeUndefined();
    expect(normalizeImageMime(5)).toBeUndefined();
  });

  it("cleans alt texts", () => {
    expect(imageAltText("/home/me/pic\u0007.png ")).toBe("pic.png");
    expect(imageAltText("a".repeat(200))).toHaveLength(120);
    expect(imageAltText("dir/")).toBeUndefined();
    expect(imageAltText(3)).toBeUndefined();
  });
});
