import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import {
  changeNext,
  changeVisit,
  choosePeriod,
  completeVisitArgs,
  isPeriodPressed,
  startVisitDone,
  visitFormValues,
  type VisitDoneState,
} from "./visitForm";
import type { Client, Period } from "./types";

// Wednesday 2024-03-13, 12:00 local time.
beforeAll(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2024, 2, 13, 12, 0));
});
afterAll(() => {
  vi.useRealTimers();
});
const year: Period = { amount: 1, unit: "years" };
const sixMonths: Period = { amount: 6, unit: "months" };
const sixWeeks: Period = { amount: 6, unit: "weeks" };

function client(nextVisit: string | null): Client {
  return { id: 4, createdAt: "", updatedAt: "", lastVisit: null, nextVisit };
}

function pick(state: VisitDoneState) {
  const { date, time, nextDate, nextTime } = state;
  return { date, time, nextDate, nextTime, period: state.period };
}

describe("visitFormValues", () => {
  it.each([
    [null, null, { date: "2024-03-13", time: "", comment: "" }],
    ["2024-03-05", null, { date: "2024-03-05", time: "", comment: "" }],
    ["2024-03-05T14:30", "Oil change", { date: "2024-03-05", time: "14:30", comment: "Oil change" }],
  ])("%j %j", (at, comment, expected) => {
    expect(visitFormValues(at, comment)).toEqual(expected);
  });
});

describe("startVisitDone", () => {
  it.each([
    // planned visit, periods, expected start
    ["2024-03-12T10:00", [year], { date: "2024-03-12", time: "10:00", nextDate: "2025-03-12", nextTime: "10:00", period: year }],
    ["2024-03-13", [sixWeeks], { date: "2024-03-13", time: "", nextDate: "2024-04-24", nextTime: "", period: sixWeeks }],
    // Not due yet: today without time, the planned visit's time for the suggestion.
    ["2024-03-20", [year], { date: "2024-03-13", time: "", nextDate: "2025-03-13", nextTime: "", period: year }],
    ["2024-03-20T15:45", [year], { date: "2024-03-13", time: "", nextDate: "2025-03-13", nextTime: "15:45", period: year }],
    // A visit later today is due.
    ["2024-03-13T18:00", [year], { date: "2024-03-13", time: "18:00", nextDate: "2025-03-13", nextTime: "18:00", period: year }],
    [null, [year, sixMonths], { date: "2024-03-13", time: "", nextDate: "2025-03-13", nextTime: "", period: year }],
    [null, [], { date: "2024-03-13", time: "", nextDate: "", nextTime: "", period: null }],
  ])("planned %j with %j", (planned, periods, expected) => {
    const state = startVisitDone(client(planned), periods);
    expect(pick(state)).toEqual(expected);
    expect(state.comment).toBe("");
  });
});

describe("visit-done changes", () => {
  const c = client("2024-03-12T10:00");
  let start: VisitDoneState;
  beforeAll(() => {
    start = startVisitDone(c, [year, sixMonths]);
  });

  it("suggests from another period and follows the visit date", () => {
    const six = choosePeriod(start, sixMonths, c);
    expect(pick(six)).toMatchObject({ nextDate: "2024-09-12", nextTime: "10:00", period: sixMonths });
    expect(isPeriodPressed(six, sixMonths)).toBe(true);
    expect(isPeriodPressed(six, year)).toBe(false);

    const moved = changeVisit(six, { date: "2024-01-31" }, c);
    expect(pick(moved)).toMatchObject({ nextDate: "2024-07-31", nextTime: "10:00" });
    const retimed = changeVisit(moved, { time: "08:15" }, c);
    expect(pick(retimed)).toMatchObject({ nextDate: "2024-07-31", nextTime: "08:15" });
  });

  it("forgets the period when the next visit is typed by hand", () => {
    const typed = changeNext(start, { nextDate: "2024-05-01" });
    expect(typed.period).toBeNull();
    expect(isPeriodPressed(typed, year)).toBe(false);
    // With no period remembered, moving the visit leaves the typed date.
    expect(changeVisit(typed, { date: "2024-03-01" }, c).nextDate).toBe("2024-05-01");
  });

  it("clears the next visit with None and sends none", () => {
    const none = choosePeriod(start, null, c);
    expect(pick(none)).toMatchObject({ nextDate: "", nextTime: "", period: null });
    expect(completeVisitArgs(none)).toEqual({ at: "2024-03-12T10:00", comment: null, nextVisit: null });
  });

  it("ignores a period while the visit date is empty, and does not suggest from it", () => {
    const empty = changeVisit(start, { date: "" }, c);
    expect(empty.nextDate).toBe("2025-03-12");
    expect(choosePeriod(empty, sixMonths, c)).toBe(empty);
    expect(completeVisitArgs(empty)).toEqual({ error: "Enter the visit date." });
  });

  it("sends the trimmed comment and the next visit with its time", () => {
    const state = changeVisit(start, { comment: "  Changed the filter \n" }, c);
    expect(completeVisitArgs(state)).toEqual({
      at: "2024-03-12T10:00",
      comment: "Changed the filter",
      nextVisit: "2025-03-12T10:00",
    });
  });
});
