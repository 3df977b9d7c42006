// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { ImageEntry } from "../../parsers/index";
import { createTranslator } from "../i18n";
import { createTestRoot } from "../testSupport";
import { ImageGallery } from "./ImageGallery";

const t = createTranslator("en");
const PNG = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUg==";
const embedded = (id: string, alt?: string): ImageEntry => ({
  id,
  status: "embedded",
  mime: "image/png",
  dataUrl: PNG,
  byteLength: 16,
  ...(alt ? { alt } : {}),
});

let root: ReturnType<typeof createTestRoot>;
let container: HTMLElement;

beforeEach(() => {
  root = createTestRoot();
  container = root.container;
});

afterEach(() => root.unmount());

function show(images: ImageEntry[]) {
  root.render(<ImageGallery images={images} t={t} />);
}

const thumbs = () => [...container.querySelectorAll<HTMLButtonElement>("button.msg-image-thumb")];
const placeholders = () => [...container.querySelectorAll<HTMLElement>(".msg-image-placeholder")];
const viewer = () => container.querySelector<HTMLDialogElement>("dialog.image-viewer");

describe("ImageGallery", () => {
  it("renders nothing without images", () => {
    show([]);
    expect(container.innerHTML).toBe("");
  });

  it("names placeholders and thumbnails by position when the images carry no alt text", () => {
    show([{ id: "m-image-0", status: "remote" }, embedded("m-image-1")]);
    const group = container.querySelector(".msg-images")!;
    expect(group.getAttribute("role")).toBe("group");
    expect(group.getAttribute("aria-label")).toBe("Images in this message");

    const [placeholder] = placeholders();
    expect(placeholder!.getAttribute("role")).toBe("img");
    expect(placeholder!.getAttribute("aria-label")).toBe("Image 1: Remote image, not loaded");
    expect(placeholder!.dataset.imageStatus).toBe("remote");
    expect(placeholder!.querySelector(".msg-image-placeholder-title")?.textContent).toBe("Image 1");

    const [thumb] = thumbs();
    expect(thumb!.getAttribute("aria-label")).toBe("Enlarge image: Image 2");
    expect(thumb!.title).toBe("Image 2");
    const img = thumb!.querySelector("img")!;
    expect(img.getAttribute("src")).toBe(PNG);
    expect(img.alt).toBe("Image 2");
    expect(img.getAttribute("loading")).toBe("lazy");
    expect(img.getAttribute("decoding")).toBe("async");
  });

  it.each([
    ["local", "Local image, not loaded"],
    ["unsupported", "Unsupported image format"],
    ["too-large", "Image too large to display"],
    ["limit", "Image limit reached"],
  ] as const)("gives a %s image its reason", (status, reason) => {
    show([{ id: "x", status, alt: "shot.png" }]);
    expect(placeholders()[0]!.getAttribute("aria-label")).toBe(`shot.png: ${reason}`);
    expect(placeholders()[0]!.querySelector(".msg-image-placeholder-reason")?.textContent).toBe(reason);
  });

  it("never puts anything but an image data URL into an image element", () => {
    show([{ ...embedded("x", "odd"), dataUrl: "https://tracker.example/a.png" }]);
    expect(container.querySelector("img")).toBeNull();
    expect(placeholders()[0]!.dataset.imageStatus).toBe("load-failed");
  });

  it("turns an image the web view cannot show into a placeholder, closing the viewer on it", () => {
    show([embedded("a", "first"), embedded("b", "second")]);
    act(() => thumbs()[1]!.click());
    expect(viewer()?.open).toBe(true);
    act(() => void thumbs()[1]!.querySelector("img")!.dispatchEvent(new Event("error")));
    expect(viewer()).toBeNull();
    expect(thumbs()).toHaveLength(1);
    const failed = placeholders()[0]!;
    expect(failed.dataset.imageStatus).toBe("load-failed");
    expect(failed.getAttribute("aria-label")).toBe("second: Could not display image");
  });

  it("opens the chosen image in a modal viewer and gives the focus back on Escape", () => {
    show([embedded("a", "first"), embedded("b", "second")]);
    const opener = thumbs()[1]!;
    opener.focus();
    act(() => opener.click());
    const dialog = viewer()!;
    expect(dialog.open).toBe(true);
    expect(dialog.getAttribute("aria-label")).toBe("Image preview");
    const close = dialog.querySelector<HTMLButtonElement>(".image-viewer-close")!;
    expect(close.getAttribute("aria-label")).toBe("Close image preview");
    expect(close.textContent).toBe("×");
    expect(dialog.querySelector<HTMLImageElement>(".image-viewer-img")?.alt).toBe("second");

    const cancel = new Event("cancel", { cancelable: true });
    act(() => void dialog.dispatchEvent(cancel));
    expect(cancel.defaultPrevented).toBe(true);
    expect(viewer()).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it.each([
    ["the close button", (dialog: HTMLDialogElement) => dialog.querySelector<HTMLButtonElement>(".image-viewer-close")!.click()],
    ["a click on the backdrop", (dialog: HTMLDialogElement) => dialog.click()],
  ])("closes by %s", (_, closeBy) => {
    show([embedded("a", "first")]);
    const opener = thumbs()[0]!;
    act(() => opener.click());
    act(() => closeBy(viewer()!));
    expect(viewer()).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("stays open on a click inside the dialog's content", () => {
    show([embedded("a", "first")]);
    act(() => thumbs()[0]!.click());
    act(() => viewer()!.querySelector<HTMLImageElement>(".image-viewer-img")!.click());
    expect(viewer()?.open).toBe(true);
  });
});
