// Guessing from a file's columns what fields to create: each column's kind and
// name, which columns hold the last and the next visit, and which names the
// client. The header words are English and Latvian, with and without the
// Latvian diacritics, and are matched on the composed (NFC) form of the header
// so that a file written on a system that decomposes letters matches too.

import type { FieldKind } from "./types";
import {
  dateOrderOf,
  decimalMarkOf,
  hasLeadingZero,
  isEmailAddress,
  isPhoneNumber,
  isYesOrNoWord,
  parseCsvDate,
  parseCsvNumber,
  type DecimalMark,
} from "./csvValues";

export type ColumnUse = "field" | "lastVisit" | "nextVisit";

export interface ColumnPlan {
  /** Position of the column in the file, from 0. */
  index: number;
  include: boolean;
  label: string;
  kind: FieldKind;
  use: ColumnUse;
  /** Non-empty values without repeats, in order of first appearance, at most 500. */
  distinct: string[];
  dayFirst: boolean;
  /** The decimal mark the file's numbers show, for the values that read either way. */
  decimalMark: DecimalMark | null;
  samples: string[];
}

const emailHeaderWords = ["email", "e-mail", "epasts", "e-pasts"];
const phoneHeaderWords = ["phone", "tel", "tālr", "talr", "mob", "gsm"];
const longTextHeaderWords = [
  "note",
  "piezīm",
  "piezim",
  "comment",
  "komentār",
  "apraksts",
  "description",
];
const nameWords = new Set([
  "name",
  "full name",
  "client",
  "customer",
  "vārds",
  "vards",
  "klients",
  "vārds uzvārds",
  "vards uzvards",
]);
const nextWords = ["next", "nākam", "nakam", "upcoming", "due", "termiņ", "termin"];
const visitWords = ["appointment", "vizīt", "vizit", "visit", "pieraksts"];
const lastWords = ["last", "previous", "pēdēj", "pedej", "iepriekš", "iepriek"];

export const maxDistinctValues = 500;
const maxLabelLength = 60;
const maxLabelStemLength = 55;
const maxSelectOptions = 10;
const maxSelectValueLength = 30;
const minLongTextLength = 101;

function headerForm(header: string): string {
  return header.trim().normalize("NFC").toLowerCase();
}

function holdsWord(header: string, words: readonly string[]): boolean {
  const text = headerForm(header);
  return words.some((word) => text.includes(word));
}

export function isNameHeader(label: string): boolean {
  return nameWords.has(headerForm(label));
}

/** Length in Unicode scalar values, the measure the field rules use. */
function charCount(text: string): number {
  let count = text.length;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdbff) count--;
  }
  return count;
}

function cutChars(text: string, max: number): string {
  if (text.length <= max) return text;
  return Array.from(text).slice(0, max).join("");
}

/**
 * Whether `test` holds for every value, each distinct value tested once: a
 * column of dates or numbers repeats its values over and over.
 */
function everyValue(values: readonly string[], test: (value: string) => boolean): boolean {
  const passed = new Set<string>();
  for (const value of values) {
    if (passed.has(value)) continue;
    if (!test(value)) return false;
    passed.add(value);
  }
  return true;
}

/**
 * The kind of a column from its trimmed header and its cells: header words
 * first, then the first rule that every non-empty cell satisfies.
 */
export function guessColumnKind(header: string, cells: readonly string[], dayFirst: boolean): FieldKind {
  return kindOfValues(
    header,
    cells.filter((cell) => cell !== ""),
    dayFirst,
  );
}

/** guessColumnKind for a column's non-empty cells. */
function kindOfValues(header: string, values: readonly string[], dayFirst: boolean): FieldKind {
  if (holdsWord(header, emailHeaderWords)) return "email";
  if (holdsWord(header, phoneHeaderWords)) return "phone";
  if (holdsWord(header, longTextHeaderWords)) return "longtext";

  if (values.length === 0) return "text";
  if (everyValue(values, isEmailAddress)) return "email";

  let anyTime = false;
  const allDates = everyValue(values, (value) => {
    const date = parseCsvDate(value, dayFirst);
    if (date !== null && date.length > 10) anyTime = true;
    return date !== null;
  });
  if (allDates) return anyTime ? "datetime" : "date";

  // Empty cells say nothing about a yes/no column: a column of ticks and
  // blanks is yes/no, and so is one of yes, no and blanks.
  // A third distinct word already rules yes/no out: no need to read on.
  const words = new Set<string>();
  const seen = new Set<string>();
  for (const value of values) {
    if (seen.has(value)) continue;
    seen.add(value);
    words.add(value.normalize("NFC").toLowerCase());
    if (words.size > 2) break;
  }
  if (words.size <= 2 && [...words].every(isYesOrNoWord)) return "boolean";

  if (everyValue(values, isPhoneNumber)) return "phone";
  // A code written with a leading zero (a postcode, 01067) would lose it as a number.
  if (everyValue(values, (value) => !hasLeadingZero(value) && parseCsvNumber(value) !== null)) return "number";
  // A text has at most as many characters as code units, so only long ones are counted.
  if (values.some((cell) => cell.includes("\n") || (cell.length >= minLongTextLength && charCount(cell) >= minLongTextLength))) {
    return "longtext";
  }

  const distinct = new Set<string>();
  let fitsDropdown = true;
  for (const value of values) {
    if (value.length > maxSelectValueLength && charCount(value) > maxSelectValueLength) {
      fitsDropdown = false;
      break;
    }
    distinct.add(value);
    if (distinct.size > maxSelectOptions) {
      fitsDropdown = false;
      break;
    }
  }
  if (fitsDropdown && values.length >= 2 * distinct.size) return "select";
  return "text";
}

/**
 * The header cut to 60 characters ("Column N" when blank); a label already
 * taken, in any letter case, gets " 2", " 3" … after a 55-character stem.
 */
export function uniqueColumnLabel(header: string, index: number, taken: Set<string>): string {
  const trimmed = header.trim();
  const base = trimmed === "" ? `Column ${index + 1}` : trimmed;
  let label = cutChars(base, maxLabelLength);
  if (taken.has(label.toLowerCase())) {
    const stem = cutChars(base, maxLabelStemLength);
    for (let n = 2; ; n++) {
      label = `${stem} ${n}`;
      if (!taken.has(label.toLowerCase())) break;
    }
  }
  taken.add(label.toLowerCase());
  return label;
}

function distinctValues(values: readonly string[]): string[] {
  const seen = new Set<string>();
  for (const value of values) {
    if (value === "" || seen.has(value)) continue;
    seen.add(value);
    if (seen.size === maxDistinctValues) break;
  }
  return [...seen];
}

/**
 * One program wrote the whole file in one convention: a column whose dates
 * can't tell day from month takes the order that the file's deciding date
 * columns agree on (when they disagree each column keeps its own reading),
 * and every column reads the numbers that could go either way with the
 * decimal mark that the file's number columns show beyond doubt.
 */
function readAsTheFile(plans: ColumnPlan[], orders: readonly (boolean | null)[], columns: readonly string[][]): void {
  const shown = new Set<boolean>();
  plans.forEach((plan, i) => {
    const order = orders[i];
    if (order !== null && (plan.kind === "date" || plan.kind === "datetime")) shown.add(order);
  });
  if (shown.size === 1) {
    const [dayFirst] = shown;
    plans.forEach((plan, i) => {
      if (orders[i] === null) plan.dayFirst = dayFirst;
    });
  }
  function* numberValues() {
    for (const plan of plans) if (plan.kind === "number") yield* columns[plan.index];
  }
  const decimalMark = decimalMarkOf(numberValues());
  for (const plan of plans) plan.decimalMark = decimalMark;
}

/** One plan per header, in file order but with the name column moved first. */
export function analyseColumns(headers: readonly string[], rows: readonly (readonly string[])[]): ColumnPlan[] {
  // This runs over every cell of the file, so in one pass row by row. Empty
  // cells decide nothing about a kind: only the others are gathered.
  const columns: string[][] = headers.map(() => []);
  for (const row of rows) {
    for (let c = 0; c < columns.length; c++) {
      const cell = row[c];
      if (cell) columns[c].push(cell);
    }
  }
  const taken = new Set<string>();
  const orders: (boolean | null)[] = [];
  const plans: ColumnPlan[] = headers.map((rawHeader, index) => {
    const header = rawHeader.trim().normalize("NFC");
    const nonEmpty = columns[index];
    const order = dateOrderOf(nonEmpty);
    const dayFirst = order ?? true;
    const distinct = distinctValues(nonEmpty);
    orders.push(order);
    return {
      index,
      include: nonEmpty.length > 0,
      label: uniqueColumnLabel(header, index, taken),
      kind: kindOfValues(header, nonEmpty, dayFirst),
      use: "field",
      distinct,
      dayFirst,
      decimalMark: null,
      samples: distinct.slice(0, 3),
    };
  });
  readAsTheFile(plans, orders, columns);

  const dateColumns = plans.filter((plan) => plan.kind === "date" || plan.kind === "datetime");
  const last =
    dateColumns.find((p) => holdsWord(p.label, lastWords) && holdsWord(p.label, visitWords)) ??
    dateColumns.find((p) => holdsWord(p.label, lastWords));
  if (last) last.use = "lastVisit";

  const nextCandidates = dateColumns.filter((p) => p !== last && !holdsWord(p.label, lastWords));
  const next =
    nextCandidates.find((p) => holdsWord(p.label, nextWords)) ??
    nextCandidates.find((p) => p.kind === "datetime" && holdsWord(p.label, visitWords)) ??
    nextCandidates.find((p) => holdsWord(p.label, visitWords));
  if (next) next.use = "nextVisit";

  const name =
    plans.find((p) => isNameHeader(p.label)) ?? plans.find((p) => p.include && p.kind === "text");
  if (!name) return plans;
  name.kind = "text";
  name.use = "field";
  return [name, ...plans.filter((p) => p !== name)];
}
