// The page's own title bar: brand, drag area and the three window buttons. The main window
// is frameless, so without this bar it could be neither moved nor closed with the mouse.
import { useEffect, useRef, useState } from "react";
import type { MouseEvent, ReactNode, RefObject } from "react";
import { isDesktopShell } from "../bridge";
import type { Translator } from "../i18n";
import {
  closeWindow,
  hasTray,
  ignoreFailure,
  isWindowMaximized,
  minimizeWindow,
  onWindowResized,
  setFrameColour,
  startDraggingWindow,
  toggleMaximizeWindow,
} from "./shellWindow";
import "./chrome.css";

/** Resizing has to pause this long before the bar asks again whether the window is maximised. */
const RESIZE_SETTLE_MS = 100;

export function usesCustomTitleBar(): boolean {
  if (!isDesktopShell()) return false;
  const agent = typeof navigator === "undefined" ? "" : (navigator.userAgent ?? "");
  // The shell's main window is frameless on Linux as on Windows, so the page draws the bar on both.
  return /windows|linux/i.test(agent);
}

/** Whether the window is maximised, following the shell once resizing has settled. */
function useWindowMaximized(): boolean {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    let mounted = true;
    let latestQuery = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let stopListening: (() => void) | null = null;

    const ask = () => {
      const query = ++latestQuery;
      isWindowMaximized().then(
        (value) => {
          if (mounted && query === latestQuery) setMaximized(value);
        },
        () => {},
      );
    };
    ask();
    onWindowResized(() => {
      if (!mounted) return;
      clearTimeout(timer);
      timer = setTimeout(ask, RESIZE_SETTLE_MS);
    }).then(
      (stop) => {
        if (mounted) stopListening = stop;
        else stop();
      },
      () => {},
    );
    return () => {
      mounted = false;
      clearTimeout(timer);
      stopListening?.();
    };
  }, []);
  return maximized;
}

/**
 * Whether closing the window hides it to the tray. Until the shell has answered, and when it
 * cannot answer, the bar says that closing quits, which is what a close does without a tray.
 */
function useTrayExists(): boolean {
  const [exists, setExists] = useState(false);
  useEffect(() => {
    let mounted = true;
    hasTray().then(
      (value) => {
        if (mounted) setExists(value);
      },
      () => {},
    );
    return () => {
      mounted = false;
    };
  }, []);
  return exists;
}

/**
 * The window's frame takes the bar's own background, now and whenever the theme changes, so the
 * frame around the page is not drawn in the desktop's colours.
 */
function useFrameColour(bar: RefObject<HTMLElement | null>) {
  useEffect(() => {
    const tell = () => {
      if (bar.current) ignoreFailure(setFrameColour(getComputedStyle(bar.current).backgroundColor));
    };
    tell();
    const observer = new MutationObserver(tell);
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
    return () => observer.disconnect();
  }, [bar]);
}

function Glyph({ children }: { children: ReactNode }) {
  return (
    <svg width="10" height="10" viewBox="0 0 10 10" fill="none" stroke="currentColor" strokeWidth="1.1" aria-hidden="true">
      {children}
    </svg>
  );
}

export function TitleBar({ t }: { t: Translator }) {
  const maximized = useWindowMaximized();
  const trayExists = useTrayExists();
  const barRef = useRef<HTMLElement>(null);
  useFrameColour(barRef);

  const onMouseDown = (event: MouseEvent<HTMLElement>) => {
    if (event.button !== 0) return;
    if (event.target instanceof Element && event.target.closest("button")) return;
    event.preventDefault();
    if (event.detail === 2) ignoreFailure(toggleMaximizeWindow());
    else ignoreFailure(startDraggingWindow());
  };

  const minimizeLabel = t("windowMinimize");
  const maximizeLabel = t(maximized ? "windowRestore" : "windowMaximize");
  const closeLabel = t(trayExists ? "windowClose" : "windowCloseQuits");
  return (
    <header className="titlebar" ref={barRef} onMouseDown={onMouseDown}>
      <div className="titlebar-brand">
        <img src="/logo.png" width={18} height={18} alt="" draggable={false} />
        <span>Talvora</span>
      </div>
      <div className="titlebar-controls">
        <button type="button" className="titlebar-btn" aria-label={minimizeLabel} title={minimizeLabel} onClick={() => ignoreFailure(minimizeWindow())}>
          <Glyph>
            <line x1="0" y1="5" x2="10" y2="5" />
          </Glyph>
        </button>
        <button type="button" className="titlebar-btn" aria-label={maximizeLabel} title={maximizeLabel} onClick={() => ignoreFailure(toggleMaximizeWindow())}>
          <Glyph>
            {maximized ? (
              <>
                <rect x="0.55" y="2.55" width="6.9" height="6.9" />
                <polyline points="2.55,2.55 2.55,0.55 9.45,0.55 9.45,7.45 7.45,7.45" />
              </>
            ) : (
              <rect x="0.55" y="0.55" width="8.9" height="8.9" />
            )}
          </Glyph>
        </button>
        <button type="button" className="titlebar-btn titlebar-close" aria-label={closeLabel} title={closeLabel} onClick={() => ignoreFailure(closeWindow())}>
          <Glyph>
            <line x1="0.5" y1="0.5" x2="9.5" y2="9.5" />
            <line x1="9.5" y1="0.5" x2="0.5" y2="9.5" />
          </Glyph>
        </button>
      </div>
    </header>
  );
}
