import { describe, expect, it } from "vitest";
import {
  dateOrderOf,
  decimalMarkOf,
  guessDayFirst,
  hasLeadingZero,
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

describe("two-digit years", () => {
  // Spreadsheets' own window: 00-29 are 2000-2029, 30-99 are 1930-1999.
  it.each([
    ["04.03.85", true, "1985-03-04"],
    ["03/04/85", false, "1985-03-04"],
    ["01.01.00", true, "2000-01-01"],
    ["29.02.00", true, "2000-02-29"],
    ["31.12.29", true, "2029-12-31"],
    ["01.01.30", true, "1930-01-01"],
    ["31.12.99", true, "1999-12-31"],
    ["12/31/99 23:59", false, "1999-12-31T23:59"],
    ["05.03.24, 14:30", true, "2024-03-05T14:30"],
    // 1900 was no leap year, 2000 was.
    ["29.02.96", true, "1996-02-29"],
    ["29.02.30", true, null],
    // Four digits are the year as written.
    ["04.03.0085", true, "0085-03-04"],
    ["04.03.2085", true, "2085-03-04"],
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

  it("tells a column that decides from one that can't", () => {
    expect(dateOrderOf(["03/04/2024", "01/02/2024"])).toBeNull();
    expect(dateOrderOf(["03/04/2024", "13/04/2024"])).toBe(true);
    expect(dateOrderOf(["03/04/2024", "04/13/2024"])).toBe(false);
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

describe("parseCsvNumber in a file's decimal mark", () => {
  // [text, no mark shown, a decimal comma shown, a decimal dot shown]
  it.each<[string, number | null, number | null, number | null]>([
    // ambiguous: thousands dots or a decimal comma
    ["1.234", 1.234, 1234, 1.234],
    ["12.500", 12.5, 12500, 12.5],
    ["-1.234.567", null, -1234567, null],
    ["1,250", 1250, 1.25, 1250],
    ["0,500", 500, 0.5, 500],
    ["-12,345", -12345, -12.345, -12345],
    // read one way only whatever the file shows
    ["1.234,50", 1234.5, 1234.5, 1234.5],
    ["1,234.50", 1234.5, 1234.5, 1234.5],
    ["1,5", 1.5, 1.5, 1.5],
    ["1.5", 1.5, 1.5, 1.5],
    ["1.2345", 1.2345, 1.2345, 1.2345],
    ["12,345,678", 12345678, 12345678, 12345678],
    ["1 234", 1234, 1234, 1234],
    ["1.2.3", null, null, null],
    ["1234.", 1234, 1234, 1234],
  ])("%s reads %s, %s with a comma, %s with a dot", (text, plain, comma, dot) => {
    expect(parseCsvNumber(text)).toBe(plain);
    expect(parseCsvNumber(text, ",")).toBe(comma);
    expect(parseCsvNumber(text, ".")).toBe(dot);
  });
});

describe("decimalMarkOf", () => {
  it.each<[string, string[], "," | "." | null]>([
    ["a comma after thousands dots", ["1.234", "1.234,50"], ","],
    ["a dot after thousands commas", ["1,250", "1,234.5"], "."],
    ["with blanks and a sign", ["-1 .234,5"], ","],
    ["nothing unambiguous", ["1.234", "1,250", "12,5", "0.25"], null],
    ["both marks shown", ["1.234,50", "1,234.50"], null],
    ["a malformed group decides nothing", ["1.23,5", "12.3456,7"], null],
    ["no values", [], null],
  ])("%s", (_name, values, expected) => {
    expect(decimalMarkOf(values)).toBe(expected);
  });
});

describe("hasLeadingZero", () => {
  it.each([
    ["01067", true],
    ["00", true],
    ["007", true],
    ["0", false],
    ["10115", false],
    ["0,5", false],
    ["0.25", false],
    ["-01", false],
    ["0 123", false],
  ])("%s", (text, expected) => {
    expect(hasLeadingZero(text)).toBe(expected);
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
