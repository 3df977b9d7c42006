// A message's images: thumbnails of the embedded ones, a placeholder with its reason for
// every image that is not shown, and a modal viewer for the thumbnail that was pressed.
import { useCallback, useEffect, useRef, useState } from "react";
import type { ImageEntry, ImageStatus } from "../../parsers/index";
import type { Translator } from "../i18n";
import "./render.css";

const PLACEHOLDER_REASONS: Record<Exclude<ImageStatus, "embedded">, string> = {
  remote: "imagePlaceholderRemote",
  local: "imagePlaceholderLocal",
  unsupported: "imagePlaceholderUnsupported",
  "too-large": "imagePlaceholderTooLarge",
  limit: "imagePlaceholderLimit",
};

const LOAD_FAILED = "load-failed";

/** Only the parsers' own data URLs are ever put into an image element. */
function displayableSource(image: ImageEntry): string | null {
  if (image.status !== "embedded" || typeof image.dataUrl !== "string") return null;
  return image.dataUrl.startsWith("data:image/") ? image.dataUrl : null;
}

interface ImageGalleryProps {
  images: readonly ImageEntry[];
  t: Translator;
}

export function ImageGallery({ images, t }: ImageGalleryProps) {
  const [failed, setFailed] = useState<ReadonlySet<string>>(() => new Set());
  const [chosen, setChosen] = useState<number | null>(null);
  const openerRef = useRef<HTMLButtonElement | null>(null);
  const dialogRef = useRef<HTMLDialogElement | null>(null);

  const closeViewer = useCallback(() => {
    const dialog = dialogRef.current;
    if (dialog?.open) {
      if (typeof dialog.close === "function") dialog.close();
      else dialog.removeAttribute("open");
    }
    setChosen(null);
    openerRef.current?.focus();
  }, []);

  const markFailed = useCallback(
    (index: number, id: string) => {
      setFailed((current) => new Set(current).add(id));
      if (chosen === index) closeViewer();
    },
    [chosen, closeViewer],
  );

  const chosenImage = chosen === null ? undefined : images[chosen];
  const chosenSource = chosenImage && !failed.has(chosenImage.id) ? displayableSource(chosenImage) : null;

  useEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog || chosenSource === null || dialog.open) return;
    // A web view without modal dialogs still shows the element when it is marked open.
    if (typeof dialog.showModal === "function") dialog.showModal();
    else dialog.setAttribute("open", "");
  }, [chosenSource]);

  if (images.length === 0) return null;
  const label = (image: ImageEntry, index: number) => image.alt ?? t("imageN", { n: index + 1 });

  return (
    <div className="msg-images" role="group" aria-label={t("imagesAria")}>
      {images.map((image, index) => {
        const name = label(image, index);
        const source = failed.has(image.id) ? null : displayableSource(image);
        if (source === null) {
          const status = image.status === "embedded" ? LOAD_FAILED : image.status;
          const reason = image.status === "embedded" ? t("imageLoadFailed") : t(PLACEHOLDER_REASONS[image.status]);
          return (
            <div key={image.id} className="msg-image-placeholder" role="img" aria-label={`${name}: ${reason}`} data-image-status={status}>
              <span className="msg-image-placeholder-title">{name}</span>
              <span className="msg-image-placeholder-reason">{reason}</span>
            </div>
          );
        }
        return (
          <button
            key={image.id}
            type="button"
            className="msg-image-thumb"
            title={name}
            aria-label={`${t("imageEnlarge")}: ${name}`}
            onClick={(event) => {
              openerRef.current = event.currentTarget;
              setChosen(index);
            }}
          >
            <img src={source} alt={name} loading="lazy" decoding="async" onError={() => markFailed(index, image.id)} />
          </button>
        );
      })}
      {chosenImage && chosenSource !== null && chosen !== null ? (
        <dialog
          ref={dialogRef}
          className="image-viewer"
          aria-label={t("imageViewerTitle")}
          onCancel={(event) => {
            event.preventDefault();
            closeViewer();
          }}
          onClose={closeViewer}
          onClick={(event) => {
            if (event.target === event.currentTarget) closeViewer();
          }}
        >
          <div className="image-viewer-inner">
            <button
              type="button"
              className="image-viewer-close"
              aria-label={t("imageCloseAria")}
              title={t("imageCloseAria")}
              onClick={closeViewer}
            >
              ×
            </button>
            <img
              className="image-viewer-img"
              src={chosenSource}
              alt={label(chosenImage, chosen)}
              onError={() => markFailed(chosen, chosenImage.id)}
            />
          </div>
        </dialog>
      ) : null}
    </div>
  );
}
