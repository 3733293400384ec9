import { describe, expect, it } from "vitest";
import { daysInMonth, twoDigits } from "./dateText";

describe("twoDigits", () => {
  it.each([
    [0, "00"],
    [7, "07"],
    [12, "12"],
    [59, "59"],
    [123, "123"],
  ])("%i gives %s", (n, text) => {
    expect(twoDigits(n)).toBe(text);
  });
});

describe("daysInMonth", () => {
  it.each([
    [2023, 1, 31],
    [2023, 2, 28],
    [2024, 2, 29],
    [1900, 2, 28],
    [2000, 2, 29],
    [2023, 4, 30],
    [2023, 6, 30],
    [2023, 9, 30],
    [2023, 11, 30],
    [2023, 12, 31],
  ])("%i-%i has %i days", (year, month, days) => {
    expect(daysInMonth(year, month)).toBe(days);
  });
});
