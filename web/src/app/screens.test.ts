import { describe, expect, it } from "vitest";
import { screenFor, selectAccount, titleOrganisation, windowTitle, withOrganisation, type Screen } from "./screens";
import type { AppStatus } from "../lib/types";

const a = { id: "aa", username: "ann", organisation: "Alpha" };
const b = { id: "bb", username: "bob", organisation: "" };
const status = (accounts = [a, b], unlockedAccount: string | null = null, setupComplete = false): AppStatus => ({
  accounts,
  unlockedAccount,
  setupComplete,
});

describe("screen for a status", () => {
  it.each<[string, AppStatus, Screen]>([
    ["no workspace", status([]), { name: "create", first: true }],
    ["locked", status(), { name: "login" }],
    ["open, set up", status([a], "aa", true), { name: "main" }],
    ["open, setup not complete", status([a], "aa", false), { name: "setup" }],
  ])("%s", (_name, s, expected) => {
    expect(screenFor(s)).toEqual(expected);
  });
});

describe("selected workspace", () => {
  it.each([
    ["the open one wins", status([a, b], "bb"), "aa", "bb"],
    ["the last one used", status(), "bb", "bb"],
    ["a last one that no longer exists gives the first", status(), "zz", "aa"],
    ["no last one gives the first", status(), null, "aa"],
    ["no workspace gives none", status([]), "aa", ""],
  ])("%s", (_name, s, last, expected) => {
    expect(selectAccount(s, last)).toBe(expected);
  });
});

describe("window title", () => {
  it.each<[string, AppStatus | null, string, Screen, string]>([
    ["before the first status", null, "", { name: "loading" }, "Tovarelle"],
    ["the selected workspace on sign-in", status(), "aa", { name: "login" }, "Tovarelle (Alpha)"],
    ["an empty organisation", status(), "bb", { name: "login" }, "Tovarelle"],
    ["the open workspace over the selection", status([a, b], "aa", true), "bb", { name: "main" }, "Tovarelle (Alpha)"],
    ["none on the create screen", status(), "aa", { name: "create", first: false }, "Tovarelle"],
  ])("%s", (_name, s, selected, screen, expected) => {
    expect(windowTitle(titleOrganisation(s, selected, screen))).toBe(expected);
  });

  it("follows a renamed organisation at once", () => {
    const renamed = withOrganisation(status([a, b], "aa", true), "Beta");
    expect(windowTitle(titleOrganisation(renamed, "aa", { name: "main" }))).toBe("Tovarelle (Beta)");
    expect(renamed.accounts[1]).toEqual(b);
  });
});
