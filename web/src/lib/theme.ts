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

function showTheme(theme: Theme): void {
  const dark = theme === "dark" || (theme === "system" && (darkQuery()?.matches ?? false));
  document.documentElement.classList.toggle("dark", dark);
}

function tellWindow(theme: Theme): void {
  try {
    bridge()
      .setTheme(theme === "system" ? null : theme)
      .catch(() => {});
  } catch {
    // The window keeps its theme; the page shows the chosen one anyway.
  }
}

export function applyTheme(theme: Theme): void {
  showTheme(theme);
  tellWindow(theme);
}

export function storeTheme(theme: Theme): void {
  writePref("theme", theme);
  applyTheme(theme);
}

export function initTheme(): void {
  const theme = readTheme();
  showTheme(theme);
  // A window starts out following the desktop, so only a chosen theme is sent,
  // and only once the first frame is painted: GTK reloads its whole theme on
  // that call, on the thread that answers the page's first commands and
  // presents its frames.
  if (theme !== "system") requestAnimationFrame(() => setTimeout(() => tellWindow(readTheme()), 0));
  darkQuery()?.addEventListener("change", () => {
    if (readTheme() === "system") applyTheme("system");
  });
}
