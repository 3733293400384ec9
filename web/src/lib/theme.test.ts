import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridge } from "./bridge";
import { fakeBridge, type FakeBridge } from "./testBridge";
import { initTheme, readTheme, storeTheme } from "./theme";

let systemDark = false;
const listeners = new Set<() => void>();
let bridge: FakeBridge;

beforeEach(() => {
  systemDark = false;
  listeners.clear();
  window.matchMedia = ((query: string) => ({
    media: query,
    get matches() {
      return systemDark;
    },
    addEventListener: (_: string, fn: () => void) => listeners.add(fn),
    removeEventListener: (_: string, fn: () => void) => listeners.delete(fn),
  })) as unknown as typeof window.matchMedia;
  bridge = fakeBridge();
  setBridge(bridge);
});
afterEach(() => {
  window.localStorage.clear();
  setBridge(null);
  document.documentElement.classList.remove("dark");
});

const isDark = () => document.documentElement.classList.contains("dark");
const switchSystem = (dark: boolean) => {
  systemDark = dark;
  for (const fn of listeners) fn();
};

describe("theme", () => {
  it.each([
    [null, "system"],
    ["light", "light"],
    ["dark", "dark"],
    ["Dark", "system"],
    ["blue", "system"],
  ])("stored %s reads as %s", (stored, expected) => {
    if (stored) window.localStorage.setItem("tovarelle.theme", stored);
    expect(readTheme()).toBe(expected);
  });

  it("follows the system while the theme is system, not when it is light", async () => {
    initTheme();
    expect(isDark()).toBe(false);
    // The window follows the desktop from its start: nothing to tell it.
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 10)));
    expect(bridge.themes).toEqual([]);
    switchSystem(true);
    expect(isDark()).toBe(true);
    storeTheme("light");
    expect(isDark()).toBe(false);
    expect(window.localStorage.getItem("tovarelle.theme")).toBe("light");
    switchSystem(false);
    switchSystem(true);
    expect(isDark()).toBe(false);
    expect(bridge.themes).toEqual([null, "light"]);
  });

  it("shows a stored theme at once and tells the window after the first frame", async () => {
    window.localStorage.setItem("tovarelle.theme", "dark");
    initTheme();
    expect(isDark()).toBe(true);
    expect(bridge.themes).toEqual([]);
    await vi.waitFor(() => expect(bridge.themes).toEqual(["dark"]));
  });

  it("ignores a window that refuses the theme", () => {
    bridge.setTheme = () => Promise.reject("not granted");
    storeTheme("dark");
    expect(isDark()).toBe(true);
  });
});
