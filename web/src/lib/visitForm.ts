// The values behind the visit forms and the visit-done dialog, without React.
//
// Visit-done dialog, as a small state machine over `VisitDoneState`:
//   open        startVisitDone: the due planned visit (else today), the first
//               period's suggestion
//   choose      choosePeriod: the period is remembered and the next visit
//               suggested from the visit date; choosing none clears both
//   visit date  changeVisit: a remembered period suggests again
//   next date   changeNext: a date typed by hand forgets the period
import { nextVisitAfter, isDue, toIsoDate } from "./format";
import type { Client, Period } from "./types";

/** One set of visit form values; time is HH:MM or empty. */
export interface VisitFormValues {
  date: string;
  time: string;
  comment: string;
}

/** Form values of a stored visit date and comment; none gives today's date. */
export function visitFormValues(at?: string | null, comment?: string | null): VisitFormValues {
  if (!at) return { date: toIsoDate(new Date()), time: "", comment: comment ?? "" };
  return { date: at.slice(0, 10), time: at.slice(11, 16), comment: comment ?? "" };
}

/** The stored form of a date and an optional time. */
export function storedVisitDate(date: string, time: string): string {
  return time ? `${date}T${time}` : date;
}

/** The comment as sent: trimmed, and null when nothing is left. */
export function commentArg(comment: string): string | null {
  const trimmed = comment.trim();
  return trimmed === "" ? null : trimmed;
}

export function samePeriod(a: Period | null | undefined, b: Period | null | undefined): boolean {
  return !!a && !!b && a.amount === b.amount && a.unit === b.unit;
}

export interface VisitDoneState {
  date: string;
  time: string;
  comment: string;
  /** The period the next visit was suggested from, or null. */
  period: Period | null;
  nextDate: string;
  nextTime: string;
}

function suggest(state: VisitDoneState, period: Period, plannedTime: string): VisitDoneState {
  const time = state.time || plannedTime;
  const next = nextVisitAfter(storedVisitDate(state.date, state.time), period, time);
  return { ...state, period, nextDate: next.slice(0, 10), nextTime: next.slice(11, 16) };
}

/** The time of the client's planned visit, which a suggestion falls back to. */
function plannedTime(client: Client): string {
  return client.nextVisit ? client.nextVisit.slice(11, 16) : "";
}

export function startVisitDone(client: Client, periods: readonly Period[]): VisitDoneState {
  const planned = client.nextVisit;
  const start = planned && isDue(planned) ? planned : toIsoDate(new Date());
  const state: VisitDoneState = {
    date: start.slice(0, 10),
    time: start.slice(11, 16),
    comment: "",
    period: null,
    nextDate: "",
    nextTime: "",
  };
  return periods.length > 0 ? suggest(state, periods[0], plannedTime(client)) : state;
}

/** A period button, or "None" with null. A period does nothing without a visit date. */
export function choosePeriod(state: VisitDoneState, period: Period | null, client: Client): VisitDoneState {
  if (period === null) return { ...state, period: null, nextDate: "", nextTime: "" };
  if (state.date === "") return state;
  return suggest(state, period, plannedTime(client));
}

export function changeVisit(
  state: VisitDoneState,
  change: Partial<Pick<VisitDoneState, "date" | "time" | "comment">>,
  client: Client,
): VisitDoneState {
  const next = { ...state, ...change };
  const moved = "date" in change || "time" in change;
  if (moved && next.period && next.date !== "") return suggest(next, next.period, plannedTime(client));
  return next;
}

export function changeNext(
  state: VisitDoneState,
  change: Partial<Pick<VisitDoneState, "nextDate" | "nextTime">>,
): VisitDoneState {
  return { ...state, ...change, period: null };
}

export function isPeriodPressed(state: VisitDoneState, period: Period): boolean {
  return state.nextDate !== "" && samePeriod(state.period, period);
}

/** The arguments of `complete_visit`, or the message of a missing visit date. */
export function completeVisitArgs(
  state: VisitDoneState,
): { at: string; comment: string | null; nextVisit: string | null } | { error: string } {
  if (state.date === "") return { error: "Enter the visit date." };
  return {
    at: storedVisitDate(state.date, state.time),
    comment: commentArg(state.comment),
    nextVisit: state.nextDate === "" ? null : storedVisitDate(state.nextDate, state.nextTime),
  };
}

/** What a visit's error line is about: the comment's length, or else its date. */
export function visitErrorPart(error: string): "date" | "comment" {
  return error.startsWith("Comments ") ? "comment" : "date";
}
