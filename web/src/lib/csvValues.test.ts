import { describe, expect, it } from "vitest";
import {
  guessDayFirst,
  isEmailAddress,
  isPhoneNumber,
  parseCsvBoolean,
  parseCsvDate,
  parseCsvNumber,
} from "./csvValues";

describe("parseCsvDate", () => {
  it.each([
    // year first
    ["2024-03-05", true, "2024-03-05"],
    ["2024/3/5", false, "2024-03-05"],
    ["2024.03-05", true, "2024-03-05"],
    ["2024-03-05 14:30", true, "2024-03-05T14:30"],
    ["2024-03-05T9:05", true, "2024-03-05T09:05"],
    ["2024-03-05T14:30:15.123Z", true, "2024-03-05T14:30"],
    ["2024-03-05T14:30:15", true, "2024-03-05T14:30"],
    ["2024-03-05Z", true, "2024-03-05"],
    // day or month first
    ["03/04/2024", true, "2024-04-03"],
    ["03/04/2024", false, "2024-03-04"],
    ["05.03.24", true, "2024-03-05"],
    ["31.12.99", true, "2099-12-31"],
    ["5-3-2024", true, "2024-03-05"],
    ["05.03.2024, 14:30", true, "2024-03-05T14:30"],
    ["05.03.2024   8:00:59", true, "2024-03-05T08:00"],
    ["29.02.2024", true, "2024-02-29"],
    ["29.02.2000", true, "2000-02-29"],
    ["30.04.2024", true, "2024-04-30"],
    ["31.10.2024", true, "2024-10-31"],
    ["31.12.2024", true, "2024-12-31"],
    ["01.01.2024", true, "2024-01-01"],
    ["2024-03-05 23:59", true, "2024-03-05T23:59"],
    ["05.03.2024 0:00", true, "2024-03-05T00:00"],
    ["  05.03.2024  ", true, "2024-03-05"],
    // not dates
    ["2024-02-30", true, null],
    ["29.02.1900", true, null],
    ["31.04.2024", true, null],
    ["31.06.2024", true, null],
    ["31.09.2024", true, null],
    ["31.11.2024", true, null],
    ["32.01.2024", true, null],
    ["00.03.2024", true, null],
    ["2024-03-00", true, null],
    ["05.03.2024 24:00", true, null],
    ["29.02.2023", true, null],
    ["2024-13-01", true, null],
    ["2024-00-10", true, null],
    ["2024-03-05 24:00", true, null],
    ["2024-03-05 12:60", true, null],
    ["05.03.2024 2:30 PM", true, null],
    ["05.03.024", true, null],
    ["2024-03-05T14:30+02:00", true, null],
    ["2024-03", true, null],
    ["March 5, 2024", true, null],
    ["", true, null],
  ])("%s (day first %s) reads %s", (text, dayFirst, expected) => {
    expect(parseCsvDate(text, dayFirst)).toBe(expected);
  });
});

describe("guessDayFirst", () => {
  it.each([
    ["no value decides: day first", ["03/04/2024", "01/02/2024"], true],
    ["a first number above 12", ["03/04/2024", "13/04/2024"], true],
    ["a second number above 12", ["03/04/2024", "04/13/2024"], false],
    // 12 is no number above 12: it decides nothing either way.
    ["a first number of 12 decides nothing", ["12/05/2024", "05/13/2024"], false],
    ["a second number of 12 decides nothing", ["05/12/2024", "13/05/2024"], true],
    ["the first deciding value wins", ["04/13/2024", "13/04/2024"], false],
    ["year-first values don't decide", ["2024-12-31", "04/13/2024"], false],
    ["no dates at all", ["abc"], true],
    ["words and repeats before the deciding value", ["n/a", "03/04/2024", "03/04/2024", "04/13/2024"], false],
    ["blanks around the deciding value", [" 04/13/2024 ", "\u00a013/04/2024"], false],
    ["a blank before a non-breaking one", ["\u00a013/04/2024", " 04/13/2024"], true],
  ])("%s", (_name, values, expected) => {
    expect(guessDayFirst(values)).toBe(expected);
  });
});

describe("parseCsvNumber", () => {
  it.each([
    ["42", 42],
    ["-7", -7],
    ["+3.5", 3.5],
    ["1.234", 1.234],
    ["1,234", 1234],
    ["12,345,678", 12345678],
    ["-1,234", -1234],
    ["1,5", 1.5],
    ["1,2345", 1.2345],
    ["1 234,5", 1234.5],
    ["1\u00a0234,5", 1234.5],
    ["1.234,56", 1234.56],
    ["1,234.56", 1234.56],
    ["1'234'567", 1234567],
    ["1’234.50", 1234.5],
    ["1.2.3", null],
    ["1.234,56,7", null],
    ["12a", null],
    ["1e5", null],
    ["", null],
    ["-", null],
    [".", null],
    [",", null],
    ["'", null],
    ["9".repeat(400), null],
  ])("%s reads %s", (text, expected) => {
    expect(parseCsvNumber(text)).toBe(expected);
  });
});

describe("parseCsvBoolean", () => {
  it.each([
    ["yes", true],
    ["Y", true],
    ["TRUE", true],
    ["Jā", true],
    ["ja\u0304", true], // decomposed ā
    ["x", true],
    ["✓", true],
    ["No", false],
    ["n", false],
    ["false", false],
    ["nē", false],
    ["ne", false],
    ["", false],
    ["maybe", null],
    ["1", null],
  ])("%s reads %s", (text, expected) => {
    expect(parseCsvBoolean(text)).toBe(expected);
  });
});

describe("isEmailAddress", () => {
  it.each([
    ["anna@example.com", true],
    ["a.b+c@mail.example.lv", true],
    ["anna@example", false],
    ["anna.example.com", false],
    ["an na@example.com", false],
    ["anna@@example.com", false],
    ["@example.com", false],
  ])("%s", (text, expected) => {
    expect(isEmailAddress(text)).toBe(expected);
  });
});

describe("isPhoneNumber", () => {
  it.each([
    ["12345678", true],
    ["1234567", false],
    ["020 123 45", true],
    ["+37120000000", true],
    ["(020)12345", true],
    ["0201234", true],
    ["123-4567", true],
    ["123.4567", false],
    ["+123456", false],
    ["12 34", false],
    ["12345x678", false],
  ])("%s", (text, expected) => {
    expect(isPhoneNumber(text)).toBe(expected);
  });
});
