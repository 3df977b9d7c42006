import { describe, expect, it } from "vitest";

describe("ui package", () => {
  it("runs its tests", () => {
    expect(typeof globalThis).toBe("object");
  });
});
