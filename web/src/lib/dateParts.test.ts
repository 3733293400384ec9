import { describe, expect, it } from "vitest";
import {
  kEmptyParts,
  layoutOf,
  partsOf,
  periodFor,
  stepPart,
  typedDigits,
  valueOf,
  type DateTimeType,
  type Parts,
} from "./dateParts";

const us = { date: layoutOf("date", "en-US"), time: layoutOf("time", "en-US"), both: layoutOf("datetime-local", "en-US") };
const de = { date: layoutOf("date", "de-DE"), time: layoutOf("time", "de-DE"), both: layoutOf("datetime-local", "de-DE") };

const parts = (given: Partial<Parts>): Parts => ({ ...kEmptyParts, ...given });

describe("layoutOf", () => {
  it.each([
    ["en-US", "month day/ year/", false],
    ["en-GB", "day month/ year/", false],
    ["de-DE", "day month. year.", false],
    ["lv-LV", "day month. year.", false],
    ["ja-JP", "year month/ day/", false],
  ])("%s orders a date as %s", (locale, order, hour12) => {
    const layout = layoutOf("date", locale);
    expect(layout.parts.map((p) => p.part + p.before).join(" ")).toBe(order);
    expect(layout.hour12).toBe(hour12);
  });

  it.each([
    ["en-US", ["hour", "minute", "dayPeriod"], true],
    ["en-GB", ["hour", "minute"], false],
    ["de-DE", ["hour", "minute"], false],
    ["ja-JP", ["hour", "minute"], false],
  ])("%s gives a time the parts %j, 12-hour %s", (locale, order, hour12) => {
    const layout = layoutOf("time", locale);
    expect(layout.parts.map((p) => p.part)).toEqual(order);
    expect(layout.hour12).toBe(hour12);
    // A date and time is the date's parts, then the time's.
    expect(layoutOf("datetime-local", locale).parts.map((p) => p.part).slice(-order.length)).toEqual(order);
  });

  it("names the day's halves in the locale's words", () => {
    expect([us.time.am, us.time.pm]).toEqual(["AM", "PM"]);
  });
});

describe("partsOf and valueOf", () => {
  it.each<[DateTimeType, string, Partial<Parts>, Partial<Parts>]>([
    ["date", "2024-02-29", { year: "2024", month: "02", day: "29" }, { year: "2024", month: "02", day: "29" }],
    ["time", "00:30", { hour: "12", minute: "30", dayPeriod: "AM" }, { hour: "00", minute: "30" }],
    ["time", "12:05", { hour: "12", minute: "05", dayPeriod: "PM" }, { hour: "12", minute: "05" }],
    ["time", "23:59", { hour: "11", minute: "59", dayPeriod: "PM" }, { hour: "23", minute: "59" }],
    [
      "datetime-local",
      "2001-11-22T13:05",
      { year: "2001", month: "11", day: "22", hour: "01", minute: "05", dayPeriod: "PM" },
      { year: "2001", month: "11", day: "22", hour: "13", minute: "05" },
    ],
  ])("%s %s: 12-hour parts %j, 24-hour parts %j, and back", (type, value, in12, in24) => {
    const layout12 = type === "date" ? us.date : type === "time" ? us.time : us.both;
    const layout24 = type === "date" ? de.date : type === "time" ? de.time : de.both;
    expect(partsOf(type, value, layout12)).toEqual(parts(in12));
    expect(partsOf(type, value, layout24)).toEqual(parts(in24));
    expect(valueOf(type, parts(in12), layout12)).toBe(value);
    expect(valueOf(type, parts(in24), layout24)).toBe(value);
  });

  it.each<[DateTimeType, string, Partial<Parts> | null]>([
    ["date", "", {}],
    ["time", "13:05:59.5", { hour: "13", minute: "05" }],
    // A date and time holding only a date shows that date, its time still to be entered.
    ["datetime-local", "2024-01-02", { year: "2024", month: "01", day: "02" }],
    ["datetime-local", "2024-01-02 08:00", { year: "2024", month: "01", day: "02", hour: "08", minute: "00" }],
    ["date", "2024-1-2", null],
    ["date", "02.01.2024", null],
    ["time", "8:00", null],
    ["datetime-local", "2024-01-02T8", null],
  ])("reads %s %j as %j", (type, value, expected) => {
    const layout = type === "date" ? de.date : type === "time" ? de.time : de.both;
    expect(partsOf(type, value, layout)).toEqual(expected === null ? null : parts(expected));
  });

  it.each<[string, DateTimeType, Partial<Parts>]>([
    ["a part left empty", "date", { year: "2024", month: "02" }],
    ["the 30th of February", "date", { year: "2024", month: "02", day: "30" }],
    ["the 29th of February in a common year", "date", { year: "2023", month: "02", day: "29" }],
    ["a year still being typed", "date", { year: "202", month: "02", day: "01" }],
    ["the year 0", "date", { year: "0000", month: "02", day: "01" }],
    ["month 13", "date", { year: "2024", month: "13", day: "01" }],
    ["hour 24", "time", { hour: "24", minute: "00" }],
    ["minute 60", "time", { hour: "10", minute: "60" }],
  ])("makes no value of %s", (_, type, given) => {
    expect(valueOf(type, parts(given), type === "date" ? de.date : de.time)).toBeNull();
  });

  it("makes the empty text of empty parts, and no 12-hour time of hour 0 or 13", () => {
    expect(valueOf("datetime-local", kEmptyParts, de.both)).toBe("");
    expect(valueOf("time", parts({ hour: "00", minute: "10", dayPeriod: "AM" }), us.time)).toBeNull();
    expect(valueOf("time", parts({ hour: "13", minute: "10", dayPeriod: "PM" }), us.time)).toBeNull();
  });
});

describe("typedDigits", () => {
  it.each([
    ["month", "1", false, "1", false],
    ["month", "4", false, "04", true],
    ["month", "12", false, "12", true],
    ["month", "123", false, "23", true],
    ["day", "3", false, "3", false],
    ["day", "4", false, "04", true],
    ["hour", "2", false, "2", false],
    ["hour", "2", true, "02", true],
    ["hour", "1", true, "1", false],
    ["minute", "6", false, "06", true],
    ["year", "202", false, "202", false],
    ["year", "20245", false, "0245", true],
    ["month", "a", false, "", false],
    ["day", "1/", false, "1", false],
  ] as const)("%s typed as %j (12-hour %s) holds %j, complete %s", (part, text, hour12, value, full) => {
    expect(typedDigits(part, text, hour12)).toEqual({ value, full });
  });
});

describe("stepPart", () => {
  it.each<[string, keyof Parts, Partial<Parts>, 1 | -1, string]>([
    ["a month up past December", "month", { month: "12" }, 1, "01"],
    ["a month down past January", "month", { month: "01" }, -1, "12"],
    ["an empty month up", "month", {}, 1, "01"],
    ["an empty month down", "month", {}, -1, "12"],
    ["an empty day down in a leap February", "day", { year: "2024", month: "02" }, -1, "29"],
    ["the 28th up in a common February", "day", { year: "2023", month: "02", day: "28" }, 1, "01"],
    ["an empty day down with no month", "day", {}, -1, "31"],
    ["a 24-hour hour up past 23", "hour", { hour: "23" }, 1, "00"],
    ["minutes down past 0", "minute", { minute: "00" }, -1, "59"],
    ["an empty year", "year", {}, 1, "2026"],
    ["the year 9999 up", "year", { year: "9999" }, 1, "9999"],
    ["the year 1 down", "year", { year: "0001" }, -1, "0001"],
    ["a typed year up", "year", { year: "99" }, 1, "0100"],
  ])("steps %s", (_, part, given, delta, expected) => {
    expect(stepPart(part, parts(given), de.both, delta, 2026)).toBe(expected);
  });

  it.each<[Partial<Parts>, 1 | -1, string]>([
    [{ hour: "12" }, 1, "01"],
    [{ hour: "01" }, -1, "12"],
    [{}, -1, "12"],
  ])("steps a 12-hour hour %j by %i to %s", (given, delta, expected) => {
    expect(stepPart("hour", parts(given), us.time, delta, 2026)).toBe(expected);
  });

  it("flips AM and PM, an empty one to AM", () => {
    expect(stepPart("dayPeriod", parts({ dayPeriod: "AM" }), us.time, 1, 2026)).toBe("PM");
    expect(stepPart("dayPeriod", parts({ dayPeriod: "PM" }), us.time, -1, 2026)).toBe("AM");
    expect(stepPart("dayPeriod", kEmptyParts, us.time, 1, 2026)).toBe("AM");
  });
});

describe("periodFor", () => {
  it.each([
    ["en-US", "a", "AM"],
    ["en-US", " P ", "PM"],
    ["en-US", "pm", "PM"],
    ["en-US", "", ""],
    ["en-US", "x", undefined],
    ["lv-LV", "pē", "pēcp."],
    ["lv-LV", "PRIEK", "priekšp."],
  ])("%s: %j gives %j", (locale, text, expected) => {
    expect(periodFor(text, layoutOf("time", locale))).toBe(expected);
  });
});
