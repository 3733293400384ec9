import { afterEach, describe, expect, it, vi } from "vitest";
import { readPref, writePref } from "./prefs";

describe("preferences", () => {
  afterEach(() => window.localStorage.clear());

  it("stores under the tovarelle. prefix", () => {
    writePref("theme", "dark");
    expect(window.localStorage.getItem("tovarelle.theme")).toBe("dark");
    expect(readPref("theme")).toBe("dark");
    expect(readPref("missing")).toBeNull();
  });

  it("ignores an unusable storage", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("full");
    });
    expect(readPref("theme")).toBeNull();
    expect(() => writePref("theme", "dark")).not.toThrow();
  });
});
