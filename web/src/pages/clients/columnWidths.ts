// Column widths of the client table, from the data: each column is as wide as
// its header, its filter and its widest value need, up to one limit, so a
// phone number, a date or a status shows whole and only long text is cut.
//
// The table is laid out at these widths (table-layout: fixed), so a value
// wider than its column is cut with an ellipsis instead of widening it and the
// rows stay one line high. Widths are worked out once per change of the data,
// the columns or the formats, not per keystroke or page: a list searched or
// paged keeps its columns still.
import { dateFilterOptions } from "../../lib/filters";
import { formatFieldValue, nextVisitColumn } from "../../lib/format";
import type { Client, Field, FieldValue } from "../../lib/types";

/** Width in pixels of a text at a font size (in rem) and weight. */
export type Measure = (text: string, sizeRem: number, weight: 400 | 500) => number;

export const kSelectColumnPx = 40;
/** The most a column grows to; longer values are cut, their whole text the tooltip. */
export const kMaxColumnPx = 288;
const kMinColumnPx = 48;

const kText = 0.875; // text-sm: cells and headers
const kSmall = 0.75; // text-xs: badges, filters, the "Done" button
// The cell's padding (px-3), and room for what the engine's layout rounds
// differently from the canvas (sub-pixel advances, kerning).
const kCellPad = 24 + 4;
const kSortArrow = 4 + 14; // gap and arrow, kept free so a sorted header stays whole
const kFilterPad = 16; // the filter cell's padding (px-2)
const kSelectChrome = 12 + 32 + 2; // a drop-down's left padding, its arrow's room, borders
const kInputChrome = 24 + 2 + 8; // an input's padding, borders, a little room to type
const kBadgeChrome = 16 + 6 + 6; // padding, dot and gap
const kCheckMark = 16;
// The next visit's link: padding, warning mark and gap, the calendar mark and gap.
const kVisitLink = 8 + 18 + 18;
// Gap before the "Done" button, then its border, padding, check mark and gap.
const kDoneChrome = 6 + 2 + 16 + 16 + 8;

// How many values of a column are measured: the longest by character count
// and a spread over the list (dates and names of equal length differ in width).
const kLongest = 8;
const kSpread = 64;

/** The values of one column worth measuring: the longest texts and a spread. */
export function sampleValues(clients: readonly Client[], key: string): FieldValue[] {
  const longest: { value: FieldValue; length: number }[] = [];
  const spread: FieldValue[] = [];
  const step = Math.max(1, Math.floor(clients.length / kSpread));
  for (let i = 0; i < clients.length; i++) {
    const value = clients[i][key];
    if (value === undefined || value === null || value === "") continue;
    if (i % step === 0) spread.push(value);
    const length = typeof value === "string" ? value.length : String(value).length;
    if (longest.length < kLongest) longest.push({ value, length });
    else if (length > longest[kLongest - 1].length) longest[kLongest - 1] = { value, length };
    else continue;
    longest.sort((a, b) => b.length - a.length);
  }
  return [...longest.map((l) => l.value), ...spread];
}

// A stored date with each month in turn: month names differ in width, and a
// list may not hold them all yet.
function monthVariants(value: FieldValue): string[] {
  if (typeof value !== "string" || !/^\d{4}-\d{2}-\d{2}/.test(value)) return [];
  return Array.from({ length: 12 }, (_, m) => `${value.slice(0, 5)}${String(m + 1).padStart(2, "0")}-28${value.slice(10)}`);
}

function cellText(field: Field, value: FieldValue): string {
  if (field.kind === "longtext") return String(value).split("\n", 1)[0];
  return formatFieldValue(field, value);
}

function widest(texts: Iterable<string>, measure: (t: string) => number): number {
  let most = 0;
  for (const t of texts) most = Math.max(most, measure(t));
  return most;
}

/** What the widest value of a column needs inside the cell's padding. */
function valueWidth(field: Field, first: boolean, values: FieldValue[], measure: Measure, anyDue: boolean): number {
  if (values.length === 0) return measure("—", kText, 400);
  if (field.kind === "boolean") return kCheckMark;
  if (field.kind === "select") return kBadgeChrome + widest(values.map(String), (t) => measure(t, kSmall, 500));
  const dates = field.kind === "date" || field.kind === "datetime";
  const samples = dates ? [...values, ...monthVariants(values[0])] : values;
  const weight = first ? 500 : 400;
  const text = widest(
    samples.map((v) => cellText(field, v)),
    (t) => measure(t, kText, weight),
  );
  if (field.key !== nextVisitColumn.key) return text;
  return kVisitLink + text + (anyDue ? kDoneChrome + measure("Done", kSmall, 500) : 0);
}

function filterWidth(field: Field, measure: Measure): number {
  const widestOption = (labels: string[]) => kSelectChrome + widest(labels, (t) => measure(t, kSmall, 400));
  switch (field.kind) {
    case "select":
      return widestOption(["All", "(Empty)", ...field.options.map((o) => o.value)]);
    case "boolean":
      return widestOption(["Any", "Yes", "No"]);
    case "date":
    case "datetime":
      return widestOption(["Any", "No date", ...dateFilterOptions.map((o) => o.label)]);
    default:
      return kInputChrome + measure(field.kind === "number" ? ">5, 1-10" : "Contains…", kSmall, 400);
  }
}

/** Whether any planned visit is due by today's date (it then shows "Done"). */
function anyDueVisit(clients: readonly Client[], today: string): boolean {
  // A day of today or earlier sorts below today followed by a character above "T".
  const bound = `${today}~`;
  for (const c of clients) {
    const v = c[nextVisitColumn.key];
    if (typeof v === "string" && v !== "" && v < bound) return true;
  }
  return false;
}

export interface WidthOptions {
  /** Whether the filter row is shown: each filter must then fit its column. */
  filters: boolean;
  /** Today as YYYY-MM-DD. */
  today: string;
}

/** The pixel width of each list column, in the columns' order. */
export function columnWidths(
  columns: readonly Field[],
  clients: readonly Client[],
  measure: Measure,
  { filters, today }: WidthOptions,
): number[] {
  const anyDue = columns.some((c) => c.key === nextVisitColumn.key) && anyDueVisit(clients, today);
  return columns.map((field, i) => {
    const first = i === 0 && field.key !== nextVisitColumn.key;
    const header = measure(field.label, kText, 500) + kSortArrow;
    const values = valueWidth(field, first, sampleValues(clients, field.key), measure, anyDue);
    const filter = filters ? filterWidth(field, measure) + kFilterPad : 0;
    // The first column carries the border that marks its sticky edge.
    const need = Math.max(header + kCellPad, values + kCellPad, filter) + (i === 0 ? 1 : 0);
    // The next visit's content is of fixed parts, and its "Done" button must
    // never be cut: it is not held to the limit.
    const limit = field.key === nextVisitColumn.key ? Infinity : kMaxColumnPx;
    return Math.ceil(Math.min(limit, Math.max(kMinColumnPx, need)));
  });
}

/**
 * Text widths from a canvas in the page's font. Without an offscreen canvas
 * (a test's document, which lays nothing out either) an estimate stands in.
 */
export function canvasMeasure(): Measure {
  const ctx = typeof OffscreenCanvas === "undefined" ? null : new OffscreenCanvas(1, 1).getContext("2d");
  const root = parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
  if (!ctx) return (text, size) => text.length * size * root * 0.6;
  const family = getComputedStyle(document.body).fontFamily || "sans-serif";
  const cache = new Map<string, number>();
  return (text, size, weight) => {
    const key = `${size}|${weight}|${text}`;
    let width = cache.get(key);
    if (width === undefined) {
      ctx.font = `${weight} ${size * root}px ${family}`;
      width = ctx.measureText(text).width;
      cache.set(key, width);
    }
    return width;
  };
}
