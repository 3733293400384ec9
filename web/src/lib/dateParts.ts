// A date, time or date-and-time as the date field edits it: one text per part
// (month, day, year, hour, minutes, AM/PM), laid out in the order and with the
// separators of a locale's regional settings. Everything here is plain data
// in and out; components/DateTimeField.tsx draws the parts and routes the keys.
import { daysInMonth, twoDigits } from "./dateText";

export type DateTimeType = "date" | "time" | "datetime-local";

export type Part = "year" | "month" | "day" | "hour" | "minute" | "dayPeriod";

export interface Layout {
  parts: { part: Part; before: string }[];
  hour12: boolean;
  am: string;
  pm: string;
}

export type Parts = Record<Part, string>;

export const kEmptyParts: Parts = { year: "", month: "", day: "", hour: "", minute: "", dayPeriod: "" };

const kDateValue = /^(\d{4})-(\d{2})-(\d{2})$/;
const kTimeValue = /^(\d{2}):(\d{2})(?::\d{2}(?:\.\d+)?)?$/;

const layouts = new Map<string, Layout>();

/**
 * The parts of `type` in the regional order of `locale` (the user's when
 * absent), each with the separator written before it.
 */
export function layoutOf(type: DateTimeType, locale?: string): Layout {
  const key = `${type}|${locale ?? ""}`;
  const known = layouts.get(key);
  if (known) return known;
  const sample = new Date(2001, 10, 22, 13, 5);
  const datePart = type === "time" ? undefined : ({ year: "numeric", month: "2-digit", day: "2-digit" } as const);
  const timePart = type === "date" ? undefined : ({ hour: "numeric", minute: "2-digit" } as const);
  const format = new Intl.DateTimeFormat(locale, { ...datePart, ...timePart });
  const hour12 = !!timePart && /^h1[12]$/.test(format.resolvedOptions().hourCycle ?? "");
  const parts: Layout["parts"] = [];
  let before = "";
  for (const p of format.formatToParts(sample)) {
    if (p.type === "literal") before += p.value;
    else if (["year", "month", "day", "hour", "minute", "dayPeriod"].includes(p.type)) {
      parts.push({ part: p.type as Part, before: parts.length ? before : "" });
      before = "";
    }
  }
  const period = (hour: number) =>
    new Intl.DateTimeFormat(locale, { hour: "numeric", hour12: true })
      .formatToParts(new Date(2001, 0, 1, hour))
      .find((p) => p.type === "dayPeriod")?.value ?? (hour < 12 ? "AM" : "PM");
  const layout = { parts: hour12 ? parts : parts.filter((p) => p.part !== "dayPeriod"), hour12, am: period(1), pm: period(13) };
  layouts.set(key, layout);
  return layout;
}

/** Whether `text` is a stored date, YYYY-MM-DD. */
export function isDateValue(text: string): boolean {
  return kDateValue.test(text);
}

/** The parts a value of the field gives; a value of another shape gives none. */
export function partsOf(type: DateTimeType, value: string, layout: Layout): Parts | null {
  if (value === "") return kEmptyParts;
  let date = "";
  let time = "";
  if (type === "date") date = value;
  else if (type === "time") time = value;
  else [date, time] = value.split(/[T ]/);
  const d = date ? kDateValue.exec(date) : null;
  const t = time ? kTimeValue.exec(time) : null;
  // A date and time holding only a date shows that date, its time still to be entered.
  if ((type !== "time" && !d) || (type === "time" && !t) || (type === "datetime-local" && time && !t)) return null;
  const parts = { ...kEmptyParts };
  if (d) Object.assign(parts, { year: d[1], month: d[2], day: d[3] });
  if (t) {
    const hour = Number(t[1]);
    parts.minute = t[2];
    if (layout.hour12) {
      parts.hour = twoDigits(hour % 12 === 0 ? 12 : hour % 12);
      parts.dayPeriod = hour < 12 ? layout.am : layout.pm;
    } else parts.hour = t[1];
  }
  return parts;
}

/**
 * The field's value from its parts: the empty text when all are empty, null
 * when some are entered but they make no date or time (the web view's
 * "bad input": a save must not take such a field for an empty one).
 */
export function valueOf(type: DateTimeType, parts: Parts, layout: Layout): string | null {
  const used = layout.parts.map((p) => parts[p.part]);
  if (used.every((v) => v === "")) return "";
  if (used.some((v) => v === "")) return null;
  let date = "";
  let time = "";
  if (type !== "time") {
    const [y, m, d] = [Number(parts.year), Number(parts.month), Number(parts.day)];
    // The year in four digits: "202" is a year still being typed, not the year 202.
    if (parts.year.length !== 4 || y < 1 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return null;
    date = `${String(y).padStart(4, "0")}-${twoDigits(m)}-${twoDigits(d)}`;
  }
  if (type !== "date") {
    let h = Number(parts.hour);
    const min = Number(parts.minute);
    if (layout.hour12) {
      if (h < 1 || h > 12) return null;
      h = (h % 12) + (parts.dayPeriod === layout.pm ? 12 : 0);
    } else if (h > 23) return null;
    if (min > 59) return null;
    time = `${twoDigits(h)}:${twoDigits(min)}`;
  }
  return type === "date" ? date : type === "time" ? time : `${date}T${time}`;
}

/** How many digits a part holds, and the highest digit that can begin a two-digit value. */
export function digitsOf(part: Exclude<Part, "dayPeriod">, hour12: boolean): { length: number; firstMax: number } {
  switch (part) {
    case "year":
      return { length: 4, firstMax: 9 };
    case "month":
      return { length: 2, firstMax: 1 };
    case "day":
      return { length: 2, firstMax: 3 };
    case "hour":
      return { length: 2, firstMax: hour12 ? 1 : 2 };
    default:
      return { length: 2, firstMax: 5 };
  }
}

/**
 * A digit part after `text` was typed into it: its last digits, padded to two
 * once no further digit could follow ("4" in a month is April), and whether
 * the part is then complete, so the focus moves on.
 */
export function typedDigits(part: Exclude<Part, "dayPeriod">, text: string, hour12: boolean): { value: string; full: boolean } {
  const { length, firstMax } = digitsOf(part, hour12);
  let digits = text.replace(/\D/g, "");
  if (digits.length > length) digits = digits.slice(-length);
  const full = digits.length === length || (length === 2 && digits.length === 1 && Number(digits) > firstMax);
  return { value: full && length === 2 ? twoDigits(Number(digits)) : digits, full: full && digits !== "" };
}

/** The range the arrow keys step a part through. */
export function rangeOf(part: Exclude<Part, "year" | "dayPeriod">, parts: Parts, hour12: boolean): [number, number] {
  switch (part) {
    case "month":
      return [1, 12];
    case "day":
      return [1, parts.month ? daysInMonth(Number(parts.year) || 2000, Number(parts.month) || 1) : 31];
    case "hour":
      return hour12 ? [1, 12] : [0, 23];
    default:
      return [0, 59];
  }
}

/**
 * A part's text one step up or down (the arrow keys): around its range, an
 * empty part starting at its lowest going up and its highest going down; an
 * empty year starts at `thisYear`; AM/PM flips.
 */
export function stepPart(part: Part, parts: Parts, layout: Layout, delta: 1 | -1, thisYear: number): string {
  const current = parts[part];
  if (part === "dayPeriod") return current === layout.am ? layout.pm : layout.am;
  if (part === "year") {
    const y = current === "" ? thisYear : Math.min(9999, Math.max(1, Number(current) + delta));
    return String(y).padStart(4, "0");
  }
  const [lo, hi] = rangeOf(part, parts, layout.hour12);
  const n = current === "" ? (delta > 0 ? lo : hi) : Number(current) + delta;
  return twoDigits(n > hi ? lo : n < lo ? hi : n);
}

/** The AM/PM text `text` begins (either case), "" for none typed, or undefined when it begins neither. */
export function periodFor(text: string, layout: Layout): string | undefined {
  const t = text.trim().toLowerCase();
  return t === "" ? "" : [layout.am, layout.pm].find((p) => p.toLowerCase().startsWith(t));
}
