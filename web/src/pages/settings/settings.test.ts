import { describe, expect, it } from "vitest";
import type { Period } from "../../lib/types";
import { addPeriodTo, autoLockOptions, defaultBackupName, makeDefault, removePeriod, workspaceName } from "./settings";

const year: Period = { amount: 1, unit: "years" };
const sixMonths: Period = { amount: 6, unit: "months" };
const twoYears: Period = { amount: 2, unit: "years" };

describe("backup file name", () => {
  it("uses the local date", () => {
    expect(defaultBackupName(new Date(2024, 2, 5, 23, 59))).toBe("tovarelle-backup-2024-03-05.tovarellebackup");
  });
});

describe("period list", () => {
  it.each([
    ["0", "Enter a whole number from 1 to 1000."],
    ["1001", "Enter a whole number from 1 to 1000."],
    ["2.5", "Enter a whole number from 1 to 1000."],
    ["", "Enter a whole number from 1 to 1000."],
    ["6", "That period is already in the list."],
  ])("adding %j months gives %s", (amount, message) => {
    expect(addPeriodTo([year, sixMonths], amount, "months")).toBe(message);
  });

  it("adds a new period last", () => {
    expect(addPeriodTo([year], "1000", "days")).toEqual([year, { amount: 1000, unit: "days" }]);
  });

  it("makes a period the default and keeps the others' order", () => {
    expect(makeDefault([year, sixMonths, twoYears], 2)).toEqual([twoYears, year, sixMonths]);
    expect(removePeriod([year, sixMonths, twoYears], 1)).toEqual([year, twoYears]);
  });
});

describe("auto-lock choices", () => {
  it("lists the fixed choices, and a stored value outside them in its place", () => {
    expect(autoLockOptions(15).map((o) => o.label)).toEqual([
      "After 5 minutes",
      "After 10 minutes",
      "After 15 minutes",
      "After 30 minutes",
      "After 60 minutes",
      "Never",
    ]);
    expect(autoLockOptions(45).map((o) => o.minutes)).toEqual([5, 10, 15, 30, 45, 60, 0]);
  });
});

describe("workspace name", () => {
  it.each([
    [" Acme ", "anna", "Acme"],
    ["   ", " anna ", "anna"],
  ])("%j / %j → %s", (org, user, name) => {
    expect(workspaceName(org, user)).toBe(name);
  });
});
