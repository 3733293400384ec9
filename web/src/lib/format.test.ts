import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  addPeriod,
  clientDisplayName,
  formatDate,
  formatFieldValue,
  formatPeriod,
  formatShortDay,
  formatTime,
  formatTimestamp,
  formatVisitDate,
  getFormatPrefs,
  hour12Setting,
  isDue,
  isFieldValueOverdue,
  isOverdue,
  loadFormatPrefs,
  nextVisitAfter,
  parseStoredDate,
  setFormatPrefs,
  toIsoDateTime,
  type DateFormat,
  type TimeFormat,
} from "./format";
import type { Client, Field, FieldKind } from "./types";

const march5 = new Date(2024, 2, 5, 14, 30);

describe("date formats", () => {
  it.each<[DateFormat, string]>([
    ["dmy-dot", "05.03.2024"],
    ["dmy-slash", "05/03/2024"],
    ["mdy", "03/05/2024"],
    ["iso", "2024-03-05"],
    ["d-mon-y", "5 Mar 2024"],
  ])("%s gives %s", (choice, expected) => {
    expect(formatDate(march5, choice)).toBe(expected);
  });

  it("writes September as Sep whatever the engine", () => {
    expect(formatDate(new Date(2024, 8, 1), "d-mon-y")).toBe("1 Sep 2024");
  });

  it("keeps years before 100 literal", () => {
    expect(formatDate(parseStoredDate("0050-01-02"), "iso")).toBe("0050-01-02");
  });
});

describe("time formats", () => {
  it.each<[number, number, TimeFormat, string]>([
    [0, 15, "12h", "12:15 AM"],
    [12, 0, "12h", "12:00 PM"],
    [9, 5, "12h", "9:05 AM"],
    [23, 59, "12h", "11:59 PM"],
    [0, 15, "24h", "00:15"],
    [12, 0, "24h", "12:00"],
    [9, 5, "24h", "09:05"],
  ])("%i:%i under %s is %s", (h, m, choice, expected) => {
    expect(formatTime(new Date(2024, 0, 1, h, m), choice)).toBe(expected);
  });

  it("leaves only the system format to the locale", () => {
    // The tests' own locale writes times as 12h does, so the locale's answer is marked.
    const proto = Intl.DateTimeFormat.prototype;
    const real = Object.getOwnPropertyDescriptor(proto, "format")!;
    Object.defineProperty(proto, "format", { configurable: true, get: () => () => "locale's time" });
    try {
      const at = new Date(2024, 0, 1, 14, 5);
      expect([formatTime(at, "system"), formatTime(at, "12h"), formatTime(at, "24h")]).toEqual([
        "locale's time",
        "2:05 PM",
        "14:05",
      ]);
    } finally {
      Object.defineProperty(proto, "format", real);
    }
  });

  it.each<[TimeFormat, boolean | undefined]>([
    ["system", undefined],
    ["12h", true],
    ["24h", false],
  ])("hour12Setting(%s)", (choice, expected) => {
    expect(hour12Setting(choice)).toBe(expected);
  });
});

describe("invalid dates format as empty text", () => {
  const bad = new Date(Number.NaN);
  it.each([
    ["formatDate system", () => formatDate(bad, "system")],
    ["formatDate iso", () => formatDate(bad, "iso")],
    ["formatTime system", () => formatTime(bad, "system")],
    ["formatShortDay", () => formatShortDay(bad)],
    ["formatVisitDate", () => formatVisitDate("garbage!!!x")],
    ["formatTimestamp", () => formatTimestamp("")],
  ])("%s", (_name, run) => {
    expect(run()).toBe("");
  });
});

describe("format preferences", () => {
  afterEach(() => {
    window.localStorage.clear();
    setFormatPrefs({ date: "system", time: "system" });
  });

  it.each([
    [null, null, { date: "system", time: "system" }],
    ["iso", "24h", { date: "iso", time: "24h" }],
    ["weird", "25h", { date: "system", time: "system" }],
  ])("stored %s / %s reads as %o", (date, time, expected) => {
    if (date) window.localStorage.setItem("tovarelle.dateFormat", date);
    if (time) window.localStorage.setItem("tovarelle.timeFormat", time);
    expect(loadFormatPrefs()).toEqual(expected);
  });

  it("writes both keys on a change and tells formatters at once", () => {
    window.localStorage.setItem("tovarelle.timeFormat", "unknown");
    setFormatPrefs({ date: "dmy-dot" });
    expect(window.localStorage.getItem("tovarelle.dateFormat")).toBe("dmy-dot");
    expect(window.localStorage.getItem("tovarelle.timeFormat")).toBe("system");
    expect(getFormatPrefs()).toEqual({ date: "dmy-dot", time: "system" });
    setFormatPrefs({ time: "24h" });
    expect(formatVisitDate("2024-03-05T14:30")).toBe("05.03.2024 14:30");
    expect(formatVisitDate("2024-03-05")).toBe("05.03.2024");
    expect(formatTimestamp("2024-03-05T14:30:59")).toBe("05.03.2024 14:30");
    expect(formatShortDay(march5)).toBe("Tue, 05.03.2024");
  });
});

describe("periods", () => {
  it.each([
    ["2024-01-31", 1, "months", "2024-02-29"],
    ["2023-01-31", 1, "months", "2023-02-28"],
    ["2024-02-29", 1, "years", "2025-02-28"],
    ["2024-12-15", 2, "months", "2025-02-15"],
    ["2024-03-31", 1, "months", "2024-04-30"],
    ["2024-03-30", 1, "weeks", "2024-04-06"], // across a daylight-saving change
    ["2024-10-26", 2, "days", "2024-10-28"],
    ["2024-12-31", 1, "days", "2025-01-01"],
    ["2024-05-10T09:00", 10, "years", "2034-05-10"],
  ] as const)("%s plus %i %s is %s", (start, amount, unit, expected) => {
    expect(addPeriod(start, amount, unit)).toBe(expected);
  });

  it.each([
    ["2024-03-05T14:30", undefined, "2024-04-16T14:30"],
    ["2024-03-05", undefined, "2024-04-16"],
    ["2024-03-05", "08:00", "2024-04-16T08:00"],
    ["2024-03-05T14:30", "", "2024-04-16"],
  ])("next visit after %s (time %s) is %s", (text, time, expected) => {
    expect(nextVisitAfter(text, { amount: 6, unit: "weeks" }, time)).toBe(expected);
  });

  it.each([
    [1, "years", "1 year"],
    [6, "weeks", "6 weeks"],
    [0, "days", "0 days"],
  ] as const)("formatPeriod(%i, %s)", (amount, unit, expected) => {
    expect(formatPeriod(amount, unit)).toBe(expected);
  });
});

describe("due and overdue", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2024, 2, 5, 12, 0));
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    ["", false, false],
    ["2024-03-05", true, false],
    ["2024-03-04", true, true],
    ["2024-03-06", false, false],
    ["2024-03-05T11:59", true, true],
    ["2024-03-05T12:01", true, false],
    ["2024-03-06T00:00", false, false],
  ])("%s: due %s, overdue %s", (text, due, overdue) => {
    expect(isDue(text)).toBe(due);
    expect(isOverdue(text)).toBe(overdue);
  });

  it.each<[FieldKind, unknown, boolean]>([
    ["date", "2024-03-04", true],
    ["date", "2024-03-05", false],
    ["datetime", "2024-03-05", false],
    ["datetime", "2024-03-04", true],
    ["datetime", "2024-03-05T11:00", true],
    ["datetime", "2024-03-05T13:00", false],
    ["text", "2024-03-04", false],
    ["date", "", false],
    ["date", null, false],
  ])("a %s field holding %s overdue: %s", (kind, value, expected) => {
    expect(isFieldValueOverdue({ kind }, value as string)).toBe(expected);
  });
});

describe("field values and client names", () => {
  beforeEach(() => setFormatPrefs({ date: "iso", time: "24h" }));
  afterEach(() => setFormatPrefs({ date: "system", time: "system" }));

  it.each<[FieldKind, unknown, string]>([
    ["text", undefined, ""],
    ["text", null, ""],
    ["text", "", ""],
    ["text", "Ann", "Ann"],
    ["number", 2.5, "2.5"],
    ["number", 1e21, "1e+21"],
    ["date", "2024-03-05", "2024-03-05"],
    ["datetime", "2024-03-05", "2024-03-05"],
    ["datetime", "2024-03-05T14:30", "2024-03-05 14:30"],
    ["boolean", true, "Yes"],
    ["boolean", false, "No"],
    ["boolean", undefined, ""],
    ["select", "Active", "Active"],
  ])("%s %s shows as %s", (kind, value, expected) => {
    expect(formatFieldValue({ kind }, value as string)).toBe(expected);
  });

  const field = (id: number, kind: FieldKind): Field => ({
    id,
    key: `f${id}`,
    label: `F${id}`,
    kind,
    required: false,
    showInList: true,
    options: [],
    position: id,
    archived: false,
  });
  const client = (values: Record<string, unknown>): Client =>
    ({ id: 17, createdAt: "", updatedAt: "", lastVisit: null, nextVisit: null, ...values }) as Client;

  it.each([
    ["the first short-text value", [field(1, "phone"), field(2, "text"), field(3, "text")], { f2: "Ann", f3: "B" }, "Ann"],
    ["untrimmed", [field(2, "text")], { f2: " Ann " }, " Ann "],
    ["an empty first short text", [field(2, "text"), field(3, "text")], { f2: "", f3: "B" }, "Client #17"],
    ["a cleared first short text", [field(2, "text"), field(3, "text")], { f2: null, f3: "B" }, "Client #17"],
    ["an absent first short text", [field(2, "text"), field(3, "text")], { f3: "B" }, "Client #17"],
    ["no short-text field", [field(1, "phone")], { f1: "123" }, "Client #17"],
  ])("%s", (_name, fields, values, expected) => {
    expect(clientDisplayName(fields, client(values))).toBe(expected);
  });

  it("round-trips a stored date-time", () => {
    expect(toIsoDateTime(parseStoredDate("2024-03-05T14:30"))).toBe("2024-03-05T14:30");
  });
});
