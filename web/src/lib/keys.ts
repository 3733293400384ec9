// The keys the page acts on, read so that every way the web view reports them
// counts. Under X, Shift+Tab arrives as ISO_Left_Tab, which the web view gives
// as key "Unidentified" with code "Tab"; older engines name keys "Esc" or
// "Left"; and an event from a synthetic source may carry only the key code.

export type NamedKey = "Tab" | "Escape" | "Enter" | "ArrowLeft" | "ArrowRight" | "ArrowUp" | "ArrowDown" | "Home" | "End";

/** The part of a keyboard event the names are read from (DOM and React events both have it). */
export interface KeyLike {
  key?: string;
  code?: string;
  keyCode?: number;
}

const kByKey: Record<string, NamedKey> = {
  Tab: "Tab",
  Escape: "Escape",
  Esc: "Escape",
  Enter: "Enter",
  ArrowLeft: "ArrowLeft",
  Left: "ArrowLeft",
  ArrowRight: "ArrowRight",
  Right: "ArrowRight",
  ArrowUp: "ArrowUp",
  Up: "ArrowUp",
  ArrowDown: "ArrowDown",
  Down: "ArrowDown",
  Home: "Home",
  End: "End",
};

const kByCode: Record<string, NamedKey> = {
  Tab: "Tab",
  Escape: "Escape",
  Enter: "Enter",
  NumpadEnter: "Enter",
  ArrowLeft: "ArrowLeft",
  ArrowRight: "ArrowRight",
  ArrowUp: "ArrowUp",
  ArrowDown: "ArrowDown",
  Home: "Home",
  End: "End",
};

const kByKeyCode: Record<number, NamedKey> = {
  9: "Tab",
  13: "Enter",
  27: "Escape",
  35: "End",
  36: "Home",
  37: "ArrowLeft",
  38: "ArrowUp",
  39: "ArrowRight",
  40: "ArrowDown",
};

/**
 * The named key of `e`, or null for any other key. The key's own name wins
 * when the web view gives one (so a layout that puts a letter where a
 * keyboard has its arrows types that letter); the physical key and then the
 * key code stand in only when the name is missing.
 */
export function namedKey(e: KeyLike): NamedKey | null {
  const key = e.key ?? "";
  if (key !== "" && key !== "Unidentified") return kByKey[key] ?? null;
  return kByCode[e.code ?? ""] ?? kByKeyCode[e.keyCode ?? 0] ?? null;
}

export const isTab = (e: KeyLike) => namedKey(e) === "Tab";
export const isEscape = (e: KeyLike) => namedKey(e) === "Escape";
export const isEnter = (e: KeyLike) => namedKey(e) === "Enter";

/**
 * The tab a key moves to in a row of tabs, `current` being the selected one:
 * Left and Right step round, Home and End go to the ends; null for any other
 * key, or one pressed with a modifier (which belongs to the web view).
 */
export function tabAfterKey<T>(tabs: readonly T[], current: T, e: KeyLike & { altKey?: boolean; ctrlKey?: boolean; metaKey?: boolean }): T | null {
  if (e.altKey || e.ctrlKey || e.metaKey || tabs.length === 0) return null;
  const at = Math.max(0, tabs.indexOf(current));
  switch (namedKey(e)) {
    case "ArrowLeft":
      return tabs[(at + tabs.length - 1) % tabs.length];
    case "ArrowRight":
      return tabs[(at + 1) % tabs.length];
    case "Home":
      return tabs[0];
    case "End":
      return tabs[tabs.length - 1];
    default:
      return null;
  }
}
