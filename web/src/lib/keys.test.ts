import { describe, expect, it } from "vitest";
import { namedKey, tabAfterKey, type KeyLike } from "./keys";

describe("namedKey", () => {
  it.each<[string, KeyLike, ReturnType<typeof namedKey>]>([
    ["Tab", { key: "Tab", code: "Tab", keyCode: 9 }, "Tab"],
    // X sends Shift+Tab as ISO_Left_Tab, which the web view cannot name.
    ["Shift+Tab from X", { key: "Unidentified", code: "Tab", keyCode: 9 }, "Tab"],
    ["an event with the key code only", { key: "", code: "", keyCode: 9 }, "Tab"],
    ["Escape", { key: "Escape", code: "Escape" }, "Escape"],
    ["Esc of older engines", { key: "Esc", code: "" }, "Escape"],
    ["unnamed Escape", { key: "Unidentified", code: "Escape" }, "Escape"],
    ["Enter", { key: "Enter", code: "Enter" }, "Enter"],
    ["the keypad's Enter, unnamed", { key: "Unidentified", code: "NumpadEnter" }, "Enter"],
    ["Left of older engines", { key: "Left", code: "" }, "ArrowLeft"],
    ["the keypad's 4 as an arrow", { key: "ArrowLeft", code: "Numpad4" }, "ArrowLeft"],
    ["unnamed End", { key: "Unidentified", code: "End" }, "End"],
    // The name wins: a layout that types a letter on a key does not make it that key.
    ["a letter on the Tab key's place", { key: "q", code: "Tab", keyCode: 81 }, null],
    ["a letter", { key: "a", code: "KeyA", keyCode: 65 }, null],
    ["nothing known", { key: "Unidentified", code: "", keyCode: 0 }, null],
  ])("%s", (_what, e, want) => {
    expect(namedKey(e)).toBe(want);
  });
});

describe("tabAfterKey", () => {
  const tabs = ["details", "history", "notes"] as const;
  it.each<[KeyLike & { ctrlKey?: boolean }, (typeof tabs)[number], (typeof tabs)[number] | null]>([
    [{ key: "ArrowRight" }, "details", "history"],
    [{ key: "ArrowRight" }, "notes", "details"],
    [{ key: "ArrowLeft" }, "details", "notes"],
    [{ key: "Unidentified", code: "ArrowLeft" }, "history", "details"],
    [{ key: "Home" }, "notes", "details"],
    [{ key: "End" }, "details", "notes"],
    [{ key: "ArrowDown" }, "details", null],
    [{ key: "Tab" }, "details", null],
    [{ key: "ArrowRight", ctrlKey: true }, "details", null],
  ])("%o from %s", (e, current, want) => {
    expect(tabAfterKey(tabs, current, e)).toBe(want);
  });
});
