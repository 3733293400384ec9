// The page's shared display layer: the user's date and time format choices,
// formatters for stored dates and field values, field kind labels, option
// colours, the arithmetic of stored dates, and the due/overdue tests.
//
// Stored dates are local texts without a zone: YYYY-MM-DD, YYYY-MM-DDTHH:MM,
// and record timestamps YYYY-MM-DDTHH:MM:SS. Formatters never throw: a value
// that does not parse gives an empty text, so one bad stored time cannot take
// down the page that shows it.
import { useMemo, useSyncExternalStore } from "react";
import { readPref, writePref } from "./prefs";
import { twoDigits } from "./dateText";
import type { Client, Field, FieldKind, FieldValue, OptionColor, PeriodUnit } from "./types";

// ---------------------------------------------------------------------------
// Format preferences

export type DateFormat = "system" | "dmy-dot" | "dmy-slash" | "mdy" | "iso" | "d-mon-y";
export type TimeFormat = "system" | "24h" | "12h";

export interface FormatPrefs {
  date: DateFormat;
  time: TimeFormat;
}

export const dateFormatOptions: readonly { value: DateFormat; label: string }[] = [
  { value: "system", label: "System default" },
  { value: "dmy-dot", label: "Day.Month.Year" },
  { value: "dmy-slash", label: "Day/Month/Year" },
  { value: "mdy", label: "Month/Day/Year" },
  { value: "iso", label: "Year-Month-Day" },
  { value: "d-mon-y", label: "Day Month Year" },
];

export const timeFormatOptions: readonly { value: TimeFormat; label: string }[] = [
  { value: "system", label: "System default" },
  { value: "24h", label: "24-hour" },
  { value: "12h", label: "12-hour" },
];

function pick<T extends string>(stored: string | null, options: readonly { value: T }[]): T {
  return options.find((o) => o.value === stored)?.value ?? options[0].value;
}

export function loadFormatPrefs(): FormatPrefs {
  return {
    date: pick(readPref("dateFormat"), dateFormatOptions),
    time: pick(readPref("timeFormat"), timeFormatOptions),
  };
}

let prefs: FormatPrefs = loadFormatPrefs();
const listeners = new Set<() => void>();

export function getFormatPrefs(): FormatPrefs {
  return prefs;
}

export function setFormatPrefs(change: Partial<FormatPrefs>): void {
  prefs = { ...prefs, ...change };
  writePref("dateFormat", prefs.date);
  writePref("timeFormat", prefs.time);
  for (const listener of [...listeners]) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The current choices; the calling component redraws on every change. */
export function useFormatPrefs(): FormatPrefs {
  return useSyncExternalStore(subscribe, getFormatPrefs, getFormatPrefs);
}

/**
 * `useMemo` for a value built from display texts. The formatters read the
 * current formats from the store above, not from an argument, so the formats
 * are an input the computation does not show: this adds them to `deps`.
 */
export function useFormattedMemo<T>(compute: () => T, deps: readonly unknown[]): T {
  const formats = useFormatPrefs();
  return useMemo(compute, [...deps, formats]);
}

// ---------------------------------------------------------------------------
// Formatters

// Fixed English names: engines differ in their locale data ("Sept" and "Sep").
const kMonths = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const kWeekdays = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];

const systemDate = new Intl.DateTimeFormat(undefined, { dateStyle: "medium" });
const systemTime = new Intl.DateTimeFormat(undefined, { timeStyle: "short" });
const longDay = new Intl.DateTimeFormat(undefined, {
  weekday: "long",
  day: "numeric",
  month: "long",
  year: "numeric",
});

function valid(date: Date): boolean {
  return !Number.isNaN(date.getTime());
}

export function formatDate(date: Date, choice: DateFormat = prefs.date): string {
  if (!valid(date)) return "";
  const d = twoDigits(date.getDate());
  const m = twoDigits(date.getMonth() + 1);
  const y = String(date.getFullYear()).padStart(4, "0");
  switch (choice) {
    case "dmy-dot":
      return `${d}.${m}.${y}`;
    case "dmy-slash":
      return `${d}/${m}/${y}`;
    case "mdy":
      return `${m}/${d}/${y}`;
    case "iso":
      return `${y}-${m}-${d}`;
    case "d-mon-y":
      return `${date.getDate()} ${kMonths[date.getMonth()]} ${y}`;
    default:
      return systemDate.format(date);
  }
}

// 12- and 24-hour times are built by hand: engines differ in "24:05" after
// midnight and in the blank before AM/PM (U+202F or an ASCII blank).
export function formatTime(date: Date, choice: TimeFormat = prefs.time): string {
  if (!valid(date)) return "";
  const h = date.getHours();
  const m = twoDigits(date.getMinutes());
  switch (choice) {
    case "24h":
      return `${twoDigits(h)}:${m}`;
    case "12h":
      return `${h % 12 === 0 ? 12 : h % 12}:${m} ${h < 12 ? "AM" : "PM"}`;
    default:
      return systemTime.format(date);
  }
}

export function formatDateTime(date: Date): string {
  if (!valid(date)) return "";
  return `${formatDate(date)} ${formatTime(date)}`;
}

/** The 12-hour flag for the calendar view; undefined leaves it to its locale. */
export function hour12Setting(choice: TimeFormat = prefs.time): boolean | undefined {
  if (choice === "12h") return true;
  if (choice === "24h") return false;
  return undefined;
}

/** "Tue, 05.03.2024" */
export function formatShortDay(date: Date): string {
  if (!valid(date)) return "";
  return `${kWeekdays[date.getDay()]}, ${formatDate(date)}`;
}

/** The default locale's long weekday, day, month and year. */
export function longDayFormat(date: Date): string {
  return valid(date) ? longDay.format(date) : "";
}

export const periodUnitWords: Record<PeriodUnit, [string, string]> = {
  days: ["day", "days"],
  weeks: ["week", "weeks"],
  months: ["month", "months"],
  years: ["year", "years"],
};

export function formatPeriod(amount: number, unit: PeriodUnit): string {
  const [one, many] = periodUnitWords[unit];
  return `${amount} ${amount === 1 ? one : many}`;
}

/** A visit date: with its time when it has one. */
export function formatVisitDate(text: string): string {
  const date = parseStoredDate(text);
  return text.length > 10 ? formatDateTime(date) : formatDate(date);
}

/** A record timestamp; its seconds are not shown. */
export function formatTimestamp(text: string): string {
  return formatDateTime(parseStoredDate(text));
}

export function formatFieldValue(field: Pick<Field, "kind">, value: FieldValue | undefined): string {
  if (value === undefined || value === null || value === "") return "";
  switch (field.kind) {
    case "date":
      return formatDate(parseStoredDate(String(value)));
    case "datetime":
      return formatVisitDate(String(value));
    case "boolean":
      return value === true ? "Yes" : "No";
    default:
      return String(value);
  }
}

// ---------------------------------------------------------------------------
// Field kinds and option colours

/** In the order of every kind drop-down. */
export const fieldKindLabels: Record<FieldKind, string> = {
  text: "Short text",
  longtext: "Long text",
  phone: "Phone",
  email: "Email",
  number: "Number",
  date: "Date",
  datetime: "Date and time",
  boolean: "Yes / no",
  select: "Status / dropdown",
};

export const fieldKinds = Object.keys(fieldKindLabels) as FieldKind[];

export const optionColors: readonly OptionColor[] = [
  "gray",
  "blue",
  "green",
  "amber",
  "red",
  "purple",
  "teal",
  "pink",
];

export interface ColorStyle {
  /** One solid colour, the same in both themes (calendar events, charts). */
  plain: string;
  /** Classes of a badge: tinted ground, dark text of the same hue. */
  badge: string;
  /** Class of the small round mark. */
  dot: string;
}

// Badge and dot use palette shades so the dark theme's tints apply to them.
export const colorStyles: Record<OptionColor, ColorStyle> = {
  gray: { plain: "#71717a", badge: "bg-zinc-100 text-zinc-700", dot: "bg-zinc-400" },
  blue: { plain: "#3b82f6", badge: "bg-blue-50 text-blue-700", dot: "bg-blue-500" },
  green: { plain: "#16a34a", badge: "bg-green-50 text-green-700", dot: "bg-green-600" },
  amber: { plain: "#d97706", badge: "bg-amber-50 text-amber-800", dot: "bg-amber-500" },
  red: { plain: "#dc2626", badge: "bg-red-50 text-red-700", dot: "bg-red-500" },
  purple: { plain: "#7c3aed", badge: "bg-violet-50 text-violet-700", dot: "bg-violet-500" },
  teal: { plain: "#0d9488", badge: "bg-teal-50 text-teal-700", dot: "bg-teal-500" },
  pink: { plain: "#db2777", badge: "bg-pink-50 text-pink-700", dot: "bg-pink-500" },
};

/** The style of a stored colour word; anything unknown shows as gray. */
export function colorStyle(color: string): ColorStyle {
  return colorStyles[color as OptionColor] ?? colorStyles.gray;
}

// ---------------------------------------------------------------------------
// Stored dates

// new Date(y, ...) maps years 0..99 to 1900..1999; stored years are literal.
function localDate(y: number, monthIndex: number, day: number, hours = 0, minutes = 0): Date {
  const date = new Date(y, monthIndex, day, hours, minutes);
  if (y >= 0 && y < 100) date.setFullYear(y, monthIndex, day);
  return date;
}

/** The local moment of a stored date (midnight when it has no time). */
export function parseStoredDate(text: string): Date {
  const [y, m, d] = text.slice(0, 10).split("-").map(Number);
  let hours = 0;
  let minutes = 0;
  if (text.length > 10) [hours, minutes] = text.slice(11, 16).split(":").map(Number);
  return localDate(y, m - 1, d, hours, minutes);
}

export function toIsoDate(date: Date): string {
  return `${String(date.getFullYear()).padStart(4, "0")}-${twoDigits(date.getMonth() + 1)}-${twoDigits(date.getDate())}`;
}

export function toIsoDateTime(date: Date): string {
  return `${toIsoDate(date)}T${twoDigits(date.getHours())}:${twoDigits(date.getMinutes())}`;
}

/** The date part moved on by a period, as YYYY-MM-DD; months never spill over. */
export function addPeriod(text: string, amount: number, unit: PeriodUnit): string {
  const start = parseStoredDate(text.slice(0, 10));
  if (!valid(start)) return "";
  if (unit === "days" || unit === "weeks") {
    // Calendar days, not 24-hour steps: a daylight-saving change shifts nothing.
    const days = unit === "weeks" ? amount * 7 : amount;
    return toIsoDate(localDate(start.getFullYear(), start.getMonth(), start.getDate() + days));
  }
  const total = start.getMonth() + (unit === "years" ? amount * 12 : amount);
  const year = start.getFullYear() + Math.floor(total / 12);
  const month = ((total % 12) + 12) % 12;
  const length = localDate(year, month + 1, 0).getDate();
  return toIsoDate(localDate(year, month, Math.min(start.getDate(), length)));
}

/** The suggested next visit: the period after text, keeping its time unless another is given. */
export function nextVisitAfter(
  text: string,
  period: { amount: number; unit: PeriodUnit },
  time: string = text.slice(11, 16),
): string {
  const date = addPeriod(text, period.amount, period.unit);
  return time ? `${date}T${time}` : date;
}

function todayText(): string {
  return toIsoDate(new Date());
}

export function isOverdue(text: string | null | undefined): boolean {
  if (!text) return false;
  if (text.length <= 10) return text < todayText();
  return parseStoredDate(text).getTime() < Date.now();
}

export function isDue(text: string | null | undefined): boolean {
  if (!text) return false;
  return text.slice(0, 10) <= todayText();
}

export function isFieldValueOverdue(field: Pick<Field, "kind">, value: FieldValue | undefined): boolean {
  if (typeof value !== "string" || value === "") return false;
  if (field.kind === "date") return value.slice(0, 10) < todayText();
  if (field.kind === "datetime") return isOverdue(value);
  return false;
}

// ---------------------------------------------------------------------------
// Virtual list columns and client names

export const lastVisitColumn: Field = {
  id: -2,
  key: "lastVisit",
  label: "Last visit",
  kind: "datetime",
  required: false,
  showInList: true,
  options: [],
  position: -2,
  archived: false,
};

export const nextVisitColumn: Field = {
  id: -1,
  key: "nextVisit",
  label: "Next visit",
  kind: "datetime",
  required: false,
  showInList: true,
  options: [],
  position: -1,
  archived: false,
};

/** The first short-text field's value, else "Client #<id>". */
export function clientDisplayName(fields: readonly Field[], client: Client): string {
  const first = fields.find((f) => f.kind === "text");
  const value = first ? client[first.key] : undefined;
  if (value !== undefined && value !== null && value !== "") return String(value);
  return `Client #${client.id}`;
}
