// The theme: light, dark, or the system's colour scheme. The document's
// "dark" class drives the stylesheet; the window's own theme follows it so the
// title bar and native dialogs match.
import { bridge } from "./bridge";
import { readPref, writePref } from "./prefs";

export type Theme = "light" | "dark" | "system";

const darkQuery = (): MediaQueryList | null =>
  typeof window.matchMedia === "function" ? window.matchMedia("(prefers-color-scheme: dark)") : null;

export function readTheme(): Theme {
  const stored = readPref("theme");
  return stored === "light" || stored === "dark" ? stored : "system";
}

export function applyTheme(theme: Theme): void {
  const dark = theme === "dark" || (theme === "system" && (darkQuery()?.matches ?? false));
  document.documentElement.classList.toggle("dark", dark);
  try {
    bridge()
      .setTheme(theme === "system" ? null : theme)
      .catch(() => {});
  } catch {
    // The window keeps its theme; the page shows the chosen one anyway.
  }
}

export function storeTheme(theme: Theme): void {
  writePref("theme", theme);
  applyTheme(theme);
}

export function initTheme(): void {
  applyTheme(readTheme());
  darkQuery()?.addEventListener("change", () => {
    if (readTheme() === "system") applyTheme("system");
  });
}
