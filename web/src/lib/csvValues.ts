// Readers for the values found in exported client lists: dates in the forms
// spreadsheets write them, numbers with either decimal mark and thousands
// separators, yes/no words in English and Latvian, e-mail addresses and phone
// numbers. All work on one trimmed cell and never throw.

const yesWords = new Set(["yes", "y", "true", "jā", "ja", "x", "✓"]);
const noWords = new Set(["no", "n", "false", "nē", "ne", ""]);

/** Lower case in composed form, so "jā" typed with a combining macron still counts. */
function wordForm(value: string): string {
  return value.trim().normalize("NFC").toLowerCase();
}

export function isYesWord(value: string): boolean {
  return yesWords.has(wordForm(value));
}

export function isYesOrNoWord(value: string): boolean {
  const word = wordForm(value);
  return yesWords.has(word) || noWords.has(word);
}

/** true for a yes word, false for a no word (the empty text included), else null. */
export function parseCsvBoolean(value: string): boolean | null {
  const word = wordForm(value);
  if (yesWords.has(word)) return true;
  if (noWords.has(word)) return false;
  return null;
}

const yearFirstDate =
  /^(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})(?:[ T](\d{1,2}):(\d{2})(?::\d{2}(?:\.\d+)?)?)?Z?$/;
const dayOrMonthFirstDate =
  /^(\d{1,2})[./-](\d{1,2})[./-](\d{2}|\d{4})(?:,? +(\d{1,2}):(\d{2})(?::\d{2})?)?$/;

/** The days of a month of the Gregorian calendar. */
export function daysInMonth(year: number, month: number): number {
  if (month === 2) return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0 ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

const pad2 = (n: number) => String(n).padStart(2, "0");

function storedDate(
  year: number,
  month: number,
  day: number,
  hour: string | undefined,
  minute: string | undefined,
): string | null {
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  const date = `${String(year).padStart(4, "0")}-${pad2(month)}-${pad2(day)}`;
  if (hour === undefined || minute === undefined) return date;
  const h = Number(hour);
  const m = Number(minute);
  if (h > 23 || m > 59) return null;
  return `${date}T${pad2(h)}:${pad2(m)}`;
}

/**
 * The year a two-digit year stands for. Spreadsheets write their short dates
 * with two-digit years and read them back in the window 1930 to 2029, so a
 * birthday written 04.03.85 is one in 1985.
 */
export function fullYear(twoDigits: number): number {
  return twoDigits < 30 ? 2000 + twoDigits : 1900 + twoDigits;
}

/**
 * A date as YYYY-MM-DD, or YYYY-MM-DDTHH:MM when a time was written; null
 * when the cell is no date. Seconds, fractions and a final Z are dropped and
 * no zone is applied. With `dayFirst` 03/04/2024 is the 3rd of April, else
 * the 4th of March; a two-digit year lies from 1930 to 2029 (`fullYear`).
 */
export function parseCsvDate(value: string, dayFirst: boolean): string | null {
  const text = value.trim();
  let m = yearFirstDate.exec(text);
  if (m) return storedDate(Number(m[1]), Number(m[2]), Number(m[3]), m[4], m[5]);
  m = dayOrMonthFirstDate.exec(text);
  if (!m) return null;
  const first = Number(m[1]);
  const second = Number(m[2]);
  const year = m[3].length === 2 ? fullYear(Number(m[3])) : Number(m[3]);
  return dayFirst
    ? storedDate(year, second, first, m[4], m[5])
    : storedDate(year, first, second, m[4], m[5]);
}

/**
 * The order a column's values show: true for day first, false for month
 * first, null when none decides. The first value written day or month first
 * with a number above 12 in either place decides.
 */
export function dateOrderOf(values: Iterable<string>): boolean | null {
  // It runs over whole columns: a value that starts with a printable ASCII
  // character other than a digit can't be such a date even when trimmed, and
  // a repeated value decides nothing new.
  const seen = new Set<string>();
  for (const value of values) {
    const first = value.charCodeAt(0);
    if (first > 0x20 && first < 0x7f && (first < 0x30 || first > 0x39)) continue;
    if (seen.has(value)) continue;
    seen.add(value);
    const m = dayOrMonthFirstDate.exec(value.trim());
    if (!m) continue;
    if (Number(m[1]) > 12) return true;
    if (Number(m[2]) > 12) return false;
  }
  return null;
}

/** Day first unless the column shows otherwise (`dateOrderOf`). */
export function guessDayFirst(values: Iterable<string>): boolean {
  return dateOrderOf(values) ?? true;
}

/** The decimal mark of a file's numbers, when its columns show one. */
export type DecimalMark = "," | ".";

const numberShape = /^[+-]?[\d.,]+$/;
const commaThousands = /^[+-]?\d{1,3}(?:,\d{3})+$/;
const dotThousands = /^[+-]?\d{1,3}(?:\.\d{3})+$/;
const oneCommaThousand = /^[+-]?\d{1,3},\d{3}$/;
const commaDecimals = /^[+-]?\d{1,3}(?:\.\d{3})+,\d+$/;
const dotDecimals = /^[+-]?\d{1,3}(?:,\d{3})+\.\d+$/;

const numberText = (value: string) => value.replace(/[\s'’]/g, "");

/**
 * Reads 1 234,5 · 1.234,56 · 1,234.56 · 1'234 · 1,5 · 12,345,678. The last
 * of comma and dot is the decimal mark when both appear; commas alone are
 * thousands only in groups of exactly three digits. Where the file shows its
 * decimal `mark`, the values that could be read either way are read in it:
 * with a comma, 1.234 and 12.500 are thousands and 1,250 is one and a
 * quarter.
 */
export function parseCsvNumber(value: string, mark: DecimalMark | null = null): number | null {
  let text = numberText(value);
  if (!numberShape.test(text)) return null;
  const lastComma = text.lastIndexOf(",");
  const lastDot = text.lastIndexOf(".");
  if (lastComma >= 0 && lastDot >= 0) {
    text =
      lastComma > lastDot ? text.replace(/\./g, "").replace(",", ".") : text.replace(/,/g, "");
  } else if (lastComma >= 0) {
    // With a decimal comma, 1,250 is a fraction; 12,345,678 can be none.
    const thousands = commaThousands.test(text) && !(mark === "," && oneCommaThousand.test(text));
    text = thousands ? text.replace(/,/g, "") : text.replace(",", ".");
  } else if (lastDot >= 0 && mark === "," && dotThousands.test(text)) {
    text = text.replace(/\./g, "");
  }
  const number = Number(text);
  return Number.isFinite(number) ? number : null;
}

/**
 * The decimal mark that values show beyond doubt (a comma after thousands
 * dots, or a dot after thousands commas); null when none does, or when both
 * marks are shown.
 */
export function decimalMarkOf(values: Iterable<string>): DecimalMark | null {
  let shown: DecimalMark | null = null;
  const seen = new Set<string>();
  for (const value of values) {
    if (seen.has(value) || value.indexOf(",") < 0 || value.indexOf(".") < 0) continue;
    seen.add(value);
    const text = numberText(value);
    const mark = commaDecimals.test(text) ? "," : dotDecimals.test(text) ? "." : null;
    if (mark === null) continue;
    if (shown !== null && shown !== mark) return null;
    shown = mark;
  }
  return shown;
}

/** A run of digits with a leading zero (01067): a code, not a number. */
export function hasLeadingZero(value: string): boolean {
  return /^0\d+$/.test(value.trim());
}

const emailShape = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function isEmailAddress(value: string): boolean {
  return emailShape.test(value);
}

const phoneShape = /^\+?[\d\s()./-]{6,}$/;

/** 12345678 and 020 123 45 are phones; 1234567 is a number. */
export function isPhoneNumber(value: string): boolean {
  if (!phoneShape.test(value)) return false;
  const digits = value.replace(/\D/g, "").length;
  if (digits < 7) return false;
  return /^[+0(]/.test(value) || /[\s()-]/.test(value) || digits >= 8;
}
