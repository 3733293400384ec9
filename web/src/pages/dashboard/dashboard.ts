// What the dashboard shows, derived from the shell's fields and clients alone.
import type { Client, Field } from "../../lib/types";
import { parseStoredDate, toIsoDate } from "../../lib/format";

export interface Appointment {
  client: Client;
  /** YYYY-MM-DD */
  day: string;
  moment: Date;
  timed: boolean;
}

/** The clients' planned visits, earliest first; equal moments keep the list's order. */
export function appointmentsOf(clients: readonly Client[]): Appointment[] {
  const out: Appointment[] = [];
  for (const client of clients) {
    const next = client.nextVisit;
    if (!next) continue;
    out.push({ client, day: next.slice(0, 10), moment: parseStoredDate(next), timed: next.length > 10 });
  }
  // Array.prototype.sort is stable, so ties stay in client-list order.
  return out.sort((a, b) => a.moment.getTime() - b.moment.getTime());
}

export function addDays(today: Date, days: number): string {
  return toIsoDate(new Date(today.getFullYear(), today.getMonth(), today.getDate() + days));
}

export interface Buckets {
  today: Appointment[];
  week: Appointment[];
  /** Latest first. */
  overdue: Appointment[];
}

/** Today's, the next 7 days' (tomorrow to the same weekday next week) and the overdue ones. */
export function bucketsOf(sorted: readonly Appointment[], now: Date): Buckets {
  const today = toIsoDate(now);
  const weekEnd = addDays(now, 7);
  const buckets: Buckets = { today: [], week: [], overdue: [] };
  for (const a of sorted) {
    if (a.day === today) buckets.today.push(a);
    else if (a.day > today && a.day <= weekEnd) buckets.week.push(a);
    else if (a.day < today) buckets.overdue.push(a);
  }
  buckets.overdue.reverse();
  return buckets;
}

export function greeting(now: Date): string {
  const hour = now.getHours();
  if (hour < 12) return "Good morning";
  if (hour < 18) return "Good afternoon";
  return "Good evening";
}

export function addedThisMonth(clients: readonly Client[], now: Date): number {
  const month = toIsoDate(now).slice(0, 7);
  return clients.filter((c) => typeof c.createdAt === "string" && c.createdAt.startsWith(month)).length;
}

/** Appointments per day for today and the 13 days after it. */
export function dailyCounts(sorted: readonly Appointment[], now: Date): { day: string; count: number }[] {
  const days = Array.from({ length: 14 }, (_, i) => ({ day: addDays(now, i), count: 0 }));
  const index = new Map(days.map((d, i) => [d.day, i]));
  for (const a of sorted) {
    const i = index.get(a.day);
    if (i !== undefined) days[i].count++;
  }
  return days;
}

export function statusFieldOf(fields: readonly Field[]): Field | undefined {
  return fields.find((f) => f.kind === "select");
}

export interface StatusRow {
  label: string;
  color: string | null;
  count: number;
}

/** One row per option (kept at 0), then "No status" when any client has none. */
export function statusRows(field: Field, clients: readonly Client[]): StatusRow[] {
  const rows: StatusRow[] = field.options.map((o) => ({ label: o.value, color: o.color, count: 0 }));
  const byValue = new Map(field.options.map((o, i) => [o.value, i]));
  let none = 0;
  for (const client of clients) {
    const value = client[field.key];
    if (value === null || value === undefined || value === "") {
      none++;
      continue;
    }
    const i = byValue.get(String(value));
    if (i !== undefined) rows[i].count++;
  }
  if (none > 0) rows.push({ label: "No status", color: null, count: none });
  return rows;
}

/** "and N more" beyond the first `limit`, else empty. */
export function moreText(total: number, limit: number): string {
  return total > limit ? `and ${total - limit} more` : "";
}
