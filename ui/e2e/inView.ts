// Whether a part of the page lies wholly inside the visible part of its scrolling area.
import type { Page } from "playwright-core";

interface Place {
  /** The element: the first that matches, or with `text`, the first of them holding it. */
  selector: string;
  text?: string;
  /** The scrolling area it must be inside. */
  area: string;
}

// Runs in the page; kept free of named inner functions, which the test runner's
// transpiler would decorate with helpers that do not exist there.
const inside = ({ selector, text, area }: Place) => {
  const element = [...document.querySelectorAll(selector)].find((el) => text === undefined || el.textContent?.includes(text));
  const view = document.querySelector(area)?.getBoundingClientRect();
  if (!element || !view) return false;
  const box = element.getBoundingClientRect();
  return box.top >= view.top - 0.5 && box.bottom <= view.bottom + 0.5;
};

export function whollyInView(page: Page, place: Place): Promise<boolean> {
  return page.evaluate(inside, place);
}

export async function waitUntilInView(page: Page, place: Place, timeout = 5000): Promise<void> {
  await page.waitForFunction(inside, place, { timeout, polling: 20 });
}
