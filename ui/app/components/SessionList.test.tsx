// @vitest-environment happy-dom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createTranslator } from "../i18n";
import { GROUP_LABEL_HEIGHT, groupByProject, SESSION_ROW_HEIGHT } from "../sessionList";
import { createTestRoot, summary } from "../testSupport";
import { GroupedSessions } from "./SessionList";

const t = createTranslator("en");
const many = Array.from({ length: 10_000 }, (_, i) => summary(`s${i}`, { project: `project ${Math.floor(i / 100)}` }));

let root: ReturnType<typeof createTestRoot> | null = null;
afterEach(() => {
  root?.unmount();
  root = null;
});

describe("the grouped session list", () => {
  it("draws only the rows near the visible area of 10,000 sessions, with room kept for the rest", async () => {
    root = createTestRoot();
    await root.render(<GroupedSessions groups={groupByProject(many)} selectedId={null} onSelect={() => {}} t={t} dateLocale="en-US" />);
    const drawn = root.container.querySelectorAll(".session-item").length;
    expect(drawn).toBeGreaterThan(10);
    expect(drawn).toBeLessThan(100);
    const rows = root.container.querySelector<HTMLElement>(".session-rows")!;
    expect(parseFloat(rows.style.paddingBottom)).toBeGreaterThan(9_000 * SESSION_ROW_HEIGHT);
    expect(root.container.querySelector(".group-label")?.textContent).toBe("project 0 · 100");
  });

  it("scrolls a selected row far down the list into view by its nearest edge, and draws it", () => {
    root = createTestRoot();
    // The test document lays nothing out: give the scrolling list a height, and the rows a
    // place that follows its scroll position.
    const scroller = document.createElement("nav");
    Object.defineProperty(scroller, "clientHeight", { configurable: true, get: () => 600 });
    root.container.append(scroller);
    const place = vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const top = this.classList.contains("session-rows") ? -scroller.scrollTop : 0;
      return { top, bottom: top, left: 0, right: 0, width: 0, height: 0, x: 0, y: top, toJSON: () => ({}) } as DOMRect;
    });
    const inner = createRoot(scroller);
    const draw = (selectedId: string) =>
      act(() =>
        inner.render(<GroupedSessions groups={groupByProject(many)} selectedId={selectedId} onSelect={() => {}} t={t} dateLocale="en-US" />),
      );
    draw("s0");
    expect(scroller.scrollTop).toBe(0);
    draw("s5000");
    // Group 50's label and 5,000 rows and 50 labels above it; its bottom edge meets the view's.
    const bottom = 51 * GROUP_LABEL_HEIGHT + 5001 * SESSION_ROW_HEIGHT;
    expect(scroller.scrollTop).toBe(bottom - 600);
    expect(scroller.querySelector(".session-item.active .session-title")?.textContent).toBe("Session s5000");
    // The room kept above and below the drawn rows adds up to the whole list's height.
    const rows = scroller.querySelector<HTMLElement>(".session-rows")!;
    const drawnHeight =
      rows.querySelectorAll(".group-label").length * GROUP_LABEL_HEIGHT + rows.querySelectorAll(".session-item").length * SESSION_ROW_HEIGHT;
    expect(parseFloat(rows.style.paddingTop)).toBeGreaterThan(0);
    expect(parseFloat(rows.style.paddingTop) + drawnHeight + parseFloat(rows.style.paddingBottom)).toBe(
      100 * GROUP_LABEL_HEIGHT + 10_000 * SESSION_ROW_HEIGHT,
    );
    draw("s4995");
    expect(scroller.scrollTop).toBe(bottom - 600);
    act(() => inner.unmount());
    place.mockRestore();
  });
});
