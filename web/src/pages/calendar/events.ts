import { clientDisplayName, colorStyle, isFieldValueOverdue, nextVisitColumn, toIsoDate } from "../../lib/format";
import type { Client, Field } from "../../lib/types";

export interface VisitEvent {
  id: string;
  title: string;
  start: string;
  allDay: boolean;
  backgroundColor: string;
  borderColor: string;
  textColor: string;
  extendedProps: { clientId: number; overdue: boolean };
}

/** The colour word of a client's status: the first drop-down's matching option, else blue. */
export function statusColor(fields: readonly Field[], client: Client): string {
  const status = fields.find((f) => f.kind === "select");
  const value = status ? client[status.key] : undefined;
  const option = status?.options.find((o) => o.value === value);
  return option ? option.color : "blue";
}

function luminance(hex: string): number {
  const channel = (i: number) => {
    const v = parseInt(hex.slice(1 + 2 * i, 3 + 2 * i), 16) / 255;
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(0) + 0.7152 * channel(1) + 0.0722 * channel(2);
}

/** The contrast of two colours (#rrggbb), as WCAG measures it. */
export function contrast(a: string, b: string): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

/** The text of every event, whatever its colour: one rule, so that neighbours read alike. */
export const kEventText = "#ffffff";
const kEventContrast = 4.5;

function darken(hex: string, share: number): string {
  const channel = (i: number) => Math.round(parseInt(hex.slice(1 + 2 * i, 3 + 2 * i), 16) * (1 - share));
  return "#" + [0, 1, 2].map((i) => channel(i).toString(16).padStart(2, "0")).join("");
}

/**
 * The ground of an event of a status colour (#rrggbb): the colour itself when
 * white text reads on it at 4.5:1, else the same hue deepened just enough.
 * No one text colour reads on all eight plain colours (white fails on blue,
 * green, amber and teal, black on grey, red, purple and pink).
 */
export function eventGround(hex: string): string {
  for (let step = 0; step < 100; step++) {
    const ground = darken(hex, step / 100);
    if (contrast(ground, kEventText) >= kEventContrast) return ground;
  }
  return "#000000";
}

/** One event per client with a planned visit, coloured by the client's status. */
export function visitEvents(fields: readonly Field[], clients: readonly Client[]): VisitEvent[] {
  return clients.flatMap((client) => {
    const at = client.nextVisit;
    if (!at) return [];
    const color = colorStyle(statusColor(fields, client)).plain;
    return [
      {
        id: String(client.id),
        title: clientDisplayName(fields, client),
        start: at,
        allDay: at.length === 10,
        backgroundColor: eventGround(color),
        borderColor: color,
        textColor: kEventText,
        extendedProps: { clientId: client.id, overdue: isFieldValueOverdue(nextVisitColumn, at) },
      },
    ];
  });
}

/** The events of one day: whole-day ones and timed ones, each in the view's order. */
export interface DayVisits {
  allDay: VisitEvent[];
  timed: VisitEvent[];
}

/** Planned visits by day (YYYY-MM-DD), built once per client list. */
export type VisitsByDay = ReadonlyMap<string, DayVisits>;

/** Events shown in full in a day cell (month grid) or in the all-day row (time grids). */
export const kDayEventLimit = 4;

const titleOrder = new Intl.Collator().compare;

/**
 * Groups the events by day, each day in the order the view itself draws them
 * (start, longer first, then title): whole-day visits first, then timed ones
 * by time; equal visits keep the list order. The view then needs only the
 * first few of a day to show exactly what it would show with all of them.
 */
export function visitsByDay(events: readonly VisitEvent[]): Map<string, DayVisits> {
  const days = new Map<string, DayVisits>();
  for (const event of events) {
    const key = event.start.slice(0, 10);
    let day = days.get(key);
    if (!day) {
      day = { allDay: [], timed: [] };
      days.set(key, day);
    }
    (event.allDay ? day.allDay : day.timed).push(event);
  }
  for (const day of days.values()) {
    day.allDay.sort((a, b) => titleOrder(a.title, b.title));
    day.timed.sort((a, b) => (a.start < b.start ? -1 : a.start > b.start ? 1 : titleOrder(a.title, b.title)));
  }
  return days;
}

/** The days (YYYY-MM-DD) from `start` up to, not including, `end`. */
export function daysInRange(start: Date, end: Date): string[] {
  const days: string[] = [];
  for (let d = new Date(start.getFullYear(), start.getMonth(), start.getDate()); d < end; d.setDate(d.getDate() + 1)) {
    days.push(toIsoDate(d));
  }
  return days;
}

/**
 * A range longer than a week is the month grid, where the limit counts every
 * event of a day; in the week and day grids it counts the all-day row only
 * and every timed visit is drawn in its slot.
 */
export function isMonthRange(start: Date, end: Date): boolean {
  return end.getTime() - start.getTime() > 8 * 24 * 3600 * 1000;
}

/**
 * The events the view asks for over [start, end). Of a day with more than
 * the limit, one more than the limit is handed over, so that the view draws
 * its "more" link without building the hidden ones; a day in `expanded` (its
 * "more" pop-up was opened) gets all of them.
 */
export function rangeEvents(
  byDay: VisitsByDay,
  start: Date,
  end: Date,
  expanded: ReadonlySet<string> = new Set(),
): VisitEvent[] {
  const month = isMonthRange(start, end);
  const out: VisitEvent[] = [];
  for (const key of daysInRange(start, end)) {
    const day = byDay.get(key);
    if (!day) continue;
    const all = expanded.has(key);
    if (month) {
      let room = all ? Infinity : kDayEventLimit + 1;
      for (const list of [day.allDay, day.timed]) {
        for (let i = 0; i < list.length && room > 0; i++, room--) out.push(list[i]);
      }
    } else {
      const n = all ? day.allDay.length : Math.min(day.allDay.length, kDayEventLimit + 1);
      for (let i = 0; i < n; i++) out.push(day.allDay[i]);
      for (const event of day.timed) out.push(event);
    }
  }
  return out;
}

/** How many events of a day the "more" link stands for, in the month grid or a time grid's all-day row. */
export function hiddenCount(byDay: VisitsByDay, key: string, monthGrid: boolean): number {
  const day = byDay.get(key);
  if (!day) return 0;
  const total = monthGrid ? day.allDay.length + day.timed.length : day.allDay.length;
  return Math.max(0, total - kDayEventLimit);
}

/** The narrowest a timed visit is drawn, so that a name of two short words reads. */
export const kMinEventWidth = 84;

/** How many timed visits a time grid draws side by side in a day column of this width (px). */
export function stackLimit(columnWidth: number): number {
  return Math.max(1, Math.floor(columnWidth / kMinEventWidth));
}
