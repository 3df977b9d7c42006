// Links in rendered content never navigate the web view: web, mail and telephone links go to
// the system's handlers, every other link is inert, and in-page anchors keep their default.
import { useEffect } from "react";
import { isDesktopShell } from "../bridge";
import { ignoreFailure, openUrl } from "./shellWindow";

const EXTERNAL_SCHEME = /^(?:https?|mailto|tel):/i;

export function isExternalLink(text: string): boolean {
  return EXTERNAL_SCHEME.test(text.trim());
}

/** Hands an external link to the system (or a new browser window outside the shell). */
export async function openExternalLink(text: string): Promise<void> {
  const url = text.trim();
  if (!isExternalLink(url)) return;
  if (isDesktopShell()) {
    await openUrl(url);
    return;
  }
  window.open(url, "_blank", "noopener,noreferrer");
}

function nearestLink(target: EventTarget | null): HTMLAnchorElement | null {
  if (!(target instanceof Element)) return null;
  for (let node: Element | null = target; node; node = node.parentElement) {
    if (node instanceof HTMLAnchorElement && node.hasAttribute("href")) return node;
  }
  return null;
}

function onLinkClick(event: MouseEvent): void {
  const link = nearestLink(event.target);
  if (!link) return;
  const href = (link.getAttribute("href") ?? "").trim();
  if (href === "" || href.startsWith("#")) return;
  event.preventDefault();
  event.stopPropagation();
  if (isExternalLink(href)) ignoreFailure(openExternalLink(href));
}

/**
 * Listens to every click on the document in the capture phase, so that no other handler sees
 * a link click first; returns the function that removes the listener.
 */
export function installLinkListener(doc: Document = document): () => void {
  doc.addEventListener("click", onLinkClick, true);
  return () => doc.removeEventListener("click", onLinkClick, true);
}

/** The link listener for as long as the calling component is mounted. */
export function useLinkListener(): void {
  useEffect(() => installLinkListener(), []);
}
