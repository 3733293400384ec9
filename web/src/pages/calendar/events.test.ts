import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  contrast,
  daysInRange,
  eventGround,
  hiddenCount,
  kDayEventLimit,
  kEventText,
  kMinEventWidth,
  rangeEvents,
  stackLimit,
  statusColor,
  visitEvents,
  visitsByDay,
  type VisitEvent,
} from "./events";
import { colorStyles, optionColors } from "../../lib/format";
import type { Client, Field } from "../../lib/types";

const name: Field = { id: 1, key: "f1", label: "Name", kind: "text", required: false, showInList: true, options: [], position: 1, archived: false };
const status: Field = {
  ...name,
  id: 2,
  key: "f2",
  label: "Status",
  kind: "select",
  options: [
    { value: "Active", color: "green" },
    { value: "Lost", color: "red" },
  ],
};

function client(id: number, values: Partial<Client>): Client {
  return { id, createdAt: "", updatedAt: "", lastVisit: null, nextVisit: null, ...values };
}

describe("visitEvents", () => {
  it("makes one event per planned visit, all-day for a bare date", () => {
    const events = visitEvents(
      [name, status],
      [
        client(3, { f1: "Anna", f2: "Active", nextVisit: "2024-03-05" }),
        client(2, { f1: "Karl", nextVisit: null }),
        client(1, { f2: "Lost", nextVisit: "2024-03-05T14:30" }),
      ],
    );
    expect(events).toEqual([
      {
        id: "3",
        title: "Anna",
        start: "2024-03-05",
        allDay: true,
        backgroundColor: eventGround("#16a34a"),
        borderColor: "#16a34a",
        textColor: "#ffffff",
        extendedProps: { clientId: 3, overdue: true },
      },
      {
        id: "1",
        title: "Client #1",
        start: "2024-03-05T14:30",
        allDay: false,
        backgroundColor: "#dc2626",
        borderColor: "#dc2626",
        textColor: "#ffffff",
        extendedProps: { clientId: 1, overdue: true },
      },
    ]);
  });

  describe("overdue, as the client list has it", () => {
    beforeEach(() => {
      vi.useFakeTimers();
      vi.setSystemTime(new Date(2024, 2, 5, 12, 0));
    });
    afterEach(() => vi.useRealTimers());

    it.each<[string, boolean]>([
      ["2024-03-04", true],
      // A whole day is due all of that day, not overdue.
      ["2024-03-05", false],
      ["2024-03-05T09:00", true],
      ["2024-03-05T14:30", false],
      ["2024-03-06T08:00", false],
    ])("a visit planned for %s: %s", (nextVisit, overdue) => {
      const [event] = visitEvents([name], [client(1, { f1: "Anna", nextVisit })]);
      expect(event.extendedProps.overdue).toBe(overdue);
    });
  });

  it.each<[string, Field[], Partial<Client>, string]>([
    ["a matching option", [name, status], { f2: "Lost" }, "red"],
    ["a removed option", [name, status], { f2: "Retired" }, "blue"],
    ["no value", [name, status], {}, "blue"],
    ["no drop-down field", [name], { f2: "Lost" }, "blue"],
  ])("colours %s", (_, fields, values, color) => {
    expect(statusColor(fields, client(1, values))).toBe(color);
  });
});

describe("eventGround", () => {
  // The same text on every colour, readable at 4.5:1 on each.
  it.each(optionColors.map((color) => [color, colorStyles[color].plain]))("%s (%s) carries the events' text", (_, plain) => {
    const ground = eventGround(plain);
    expect(contrast(ground, kEventText)).toBeGreaterThanOrEqual(4.5);
  });

  it.each(["#7c3aed", "#71717a", "#dc2626"])("leaves %s, readable already, as it is", (plain) => {
    expect(eventGround(plain)).toBe(plain);
  });

  // Deepened only as far as needed, each channel by the same share (the hue kept).
  it.each<[string, string]>([
    ["#3b82f6", "#3472d8"],
    ["#d97706", "#b26205"],
  ])("deepens %s to %s", (plain, ground) => {
    expect(eventGround(plain)).toBe(ground);
    expect(contrast(ground, kEventText)).toBeLessThan(4.7);
  });
});

describe("stackLimit", () => {
  it.each<[number, number]>([
    // A narrow week column (the smallest window) still draws one visit; the rest behind "+N".
    [60, 1],
    [120, 1],
    [kMinEventWidth * 2, 2],
    [kMinEventWidth * 2 - 1, 1],
    [900, 10],
  ])("a column %ipx wide draws %i side by side", (width, limit) => {
    expect(stackLimit(width)).toBe(limit);
  });
});

function visit(id: number, start: string, title = `Client ${id}`): VisitEvent {
  return {
    id: String(id),
    title,
    start,
    allDay: start.length === 10,
    backgroundColor: "",
    borderColor: "",
    textColor: "",
    extendedProps: { clientId: id, overdue: false },
  };
}

const ids = (events: readonly VisitEvent[]) => events.map((e) => Number(e.id));

// A busy Tuesday, 2024-03-05: three whole-day visits and five timed ones, given
// out of order; one visit each on the Monday before and the Sunday after.
const busy = [
  visit(1, "2024-03-05T14:00", "Dace"),
  visit(2, "2024-03-05", "Zane"),
  visit(3, "2024-03-05T09:30", "Ilze"),
  visit(4, "2024-03-05", "anna"),
  visit(5, "2024-03-05T09:30", "Baiba"),
  visit(6, "2024-03-05T08:00", "Rita"),
  visit(7, "2024-03-05", "Ēriks"),
  visit(8, "2024-03-05T18:45", "Olga"),
  visit(9, "2024-03-04T10:00", "Monday"),
  visit(10, "2024-03-10", "Sunday"),
];
const byDay = visitsByDay(busy);
const week = [new Date(2024, 2, 4), new Date(2024, 2, 11)] as const;
// The month grid of March 2024 with Monday first: 26 February to 7 April.
const month = [new Date(2024, 1, 26), new Date(2024, 3, 8)] as const;

describe("visitsByDay", () => {
  it("orders a day as the view draws it: whole-day visits by title, then timed ones by time and title", () => {
    const day = byDay.get("2024-03-05")!;
    expect(day.allDay.map((e) => e.title)).toEqual(["anna", "Ēriks", "Zane"]);
    expect(day.timed.map((e) => e.title)).toEqual(["Rita", "Baiba", "Ilze", "Dace", "Olga"]);
  });
});

describe("rangeEvents", () => {
  it.each<[string, readonly [Date, Date], string[], number[]]>([
    // In the month grid a full day hands over one event beyond the limit, so that the view draws its link.
    ["month grid", month, [], [9, 4, 7, 2, 6, 5, 10]],
    ["month grid, the day's pop-up opened", month, ["2024-03-05"], [9, 4, 7, 2, 6, 5, 3, 1, 8, 10]],
    // In the week grid the limit is the all-day row's; every timed visit has its slot.
    ["week grid", week, [], [9, 4, 7, 2, 6, 5, 3, 1, 8, 10]],
    ["day grid", [new Date(2024, 2, 5), new Date(2024, 2, 6)], [], [4, 7, 2, 6, 5, 3, 1, 8]],
    ["a range without visits", [new Date(2024, 3, 1), new Date(2024, 3, 8)], [], []],
  ])("%s", (_, [start, end], expanded, expected) => {
    expect(ids(rangeEvents(byDay, start, end, new Set(expanded)))).toEqual(expected);
  });

  it("keeps the visits at the edges of the range and leaves out those outside it", () => {
    expect(ids(rangeEvents(byDay, new Date(2024, 2, 4), new Date(2024, 2, 5)))).toEqual([9]);
    expect(ids(rangeEvents(byDay, new Date(2024, 2, 6), new Date(2024, 2, 11)))).toEqual([10]);
    expect(ids(rangeEvents(byDay, new Date(2024, 2, 11), new Date(2024, 2, 18)))).toEqual([]);
  });

  it("hands a crowded whole-day row one visit beyond the limit in the week grid too", () => {
    const crowded = visitsByDay(Array.from({ length: 9 }, (_, i) => visit(i + 1, "2024-03-06", `Name ${i + 1}`)));
    expect(rangeEvents(crowded, ...week)).toHaveLength(kDayEventLimit + 1);
    expect(rangeEvents(crowded, ...month)).toHaveLength(kDayEventLimit + 1);
    expect(rangeEvents(crowded, ...week, new Set(["2024-03-06"]))).toHaveLength(9);
  });

  it("gives a month of 15,000 visits a few events a day", () => {
    const many = Array.from({ length: 15_000 }, (_, i) => {
      const day = new Date(2024, 1, 1 + (i % 120));
      const date = `${day.getFullYear()}-${String(day.getMonth() + 1).padStart(2, "0")}-${String(day.getDate()).padStart(2, "0")}`;
      return visit(i + 1, i % 5 ? `${date}T10:00` : date);
    });
    const shown = rangeEvents(visitsByDay(many), ...month);
    expect(shown).toHaveLength(42 * (kDayEventLimit + 1));
  });
});

describe("hiddenCount", () => {
  it.each<[string, boolean, number]>([
    ["2024-03-05", true, 8 - kDayEventLimit],
    // The all-day row of a time grid counts whole-day visits only.
    ["2024-03-05", false, 0],
    ["2024-03-04", true, 0],
    ["2024-03-20", true, 0],
  ])("%s (month grid %s) hides %i", (day, monthGrid, expected) => {
    expect(hiddenCount(byDay, day, monthGrid)).toBe(expected);
  });
});

describe("daysInRange", () => {
  it("counts calendar days across a change of summer time", () => {
    // Europe/Riga moves its clocks on 31 March 2024.
    expect(daysInRange(new Date(2024, 2, 30), new Date(2024, 3, 2))).toEqual(["2024-03-30", "2024-03-31", "2024-04-01"]);
  });
});
