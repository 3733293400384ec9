import { afterEach, describe, expect, it, vi } from "vitest";
import { followReducedMotion } from "./motion";

describe("followReducedMotion", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    document.documentElement.classList.remove("reduce-motion");
  });

  it("marks the document while reduced motion is asked for, and follows the desktop's changes", () => {
    let listener: (() => void) | undefined;
    const query = { matches: true, addEventListener: (_: string, fn: () => void) => (listener = fn) };
    vi.stubGlobal("matchMedia", (q: string) => (q === "(prefers-reduced-motion: reduce)" ? query : { matches: false }));
    followReducedMotion();
    expect(document.documentElement.classList.contains("reduce-motion")).toBe(true);
    query.matches = false;
    listener?.();
    expect(document.documentElement.classList.contains("reduce-motion")).toBe(false);
    query.matches = true;
    listener?.();
    expect(document.documentElement.classList.contains("reduce-motion")).toBe(true);
  });
});
