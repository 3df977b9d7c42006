// @vitest-environment happy-dom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { createTranslator } from "../i18n";
import { ExportProgress } from "./ExportProgress";
import { createExportProgressStore } from "./progress";

(globalThis as Record<string, unknown>).IS_REACT_ACT_ENVIRONMENT = true;

describe("export progress", () => {
  it("notifies only when a different value is set", () => {
    const store = createExportProgressStore();
    let calls = 0;
    const stop = store.subscribe(() => (calls += 1));
    const count = { done: 1, total: 2 };
    store.set(count);
    store.set(count);
    store.set({ done: 1, total: 2 });
    store.set(null);
    store.set(null);
    expect(calls).toBe(3);
    stop();
    store.set(count);
    expect(calls).toBe(3);
    expect(store.get()).toBe(count);
  });

  it("shows the count in a notice while the store holds one", async () => {
    const store = createExportProgressStore();
    const container = document.createElement("div");
    const root = createRoot(container);
    await act(async () => root.render(<ExportProgress store={store} t={createTranslator("zh")} />));
    expect(container.innerHTML).toBe("");
    act(() => store.set({ done: 2, total: 5 }));
    expect(container.querySelector(".notice")?.textContent).toBe("正在导出… 2/5");
    act(() => store.set(null));
    expect(container.innerHTML).toBe("");
    act(() => root.unmount());
  });
});
