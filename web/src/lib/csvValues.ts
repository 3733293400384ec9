// Readers for the values found in exported client lists: dates in the forms
// spreadsheets write them, numbers with either decimal mark and thousands
// separators, yes/no words in English and Latvian, e-mail addresses and phone
// numbers. All work on one trimmed cell and never throw.
import { daysInMonth, twoDigits } from "./dateText";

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

function storedDate(
  year: number,
  month: number,
  day: number,
  hour: string | undefined,
  minute: string | undefined,
): string | null {
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  const date = `${String(year).padStart(4, "0")}-${twoDigits(month)}-${twoDigits(day)}`;
  if (hour === undefined || minute === undefined) return date;
  const h = Number(hour);
  const m = Number(minute);
  if (h > 23 || m > 59) return null;
  return `${date}T${twoDigits(h)}:${twoDigits(m)}`;
}

/**
 * A date as YYYY-MM-DD, or YYYY-MM-DDTHH:MM when a time was written; null
 * when the cell is no date. Seconds, fractions and a final Z are dropped and
 * no zone is applied. With `dayFirst` 03/04/2024 is the 3rd of April, else
 * the 4th of March; a two-digit year is in this century.
 */
export function parseCsvDate(value: string, dayFirst: boolean): string | null {
  const text = value.trim();
  let m = yearFirstDate.exec(text);
  if (m) return storedDate(Number(m[1]), Number(m[2]), Number(m[3]), m[4], m[5]);
  m = dayOrMonthFirstDate.exec(text);
  if (!m) return null;
  const first = Number(m[1]);
  const second = Number(m[2]);
  const year = m[3].length === 2 ? 2000 + Number(m[3]) : Number(m[3]);
  return dayFirst
    ? storedDate(year, second, first, m[4], m[5])
    : storedDate(year, first, second, m[4], m[5]);
}

/**
 * Day first unless the column shows otherwise: the first value written day
 * or month first with a number above 12 in either place decides.
 */
export function guessDayFirst(values: Iterable<string>): boolean {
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
  return true;
}

const numberShape = /^[+-]?[\d.,]+$/;
const commaThousands = /^[+-]?\d{1,3}(?:,\d{3})+$/;

/**
 * Reads 1 234,5 · 1.234,56 · 1,234.56 · 1'234 · 1,5 · 12,345,678. The last
 * of comma and dot is the decimal mark when both appear; commas alone are
 * thousands only in groups of exactly three digits.
 */
export function parseCsvNumber(value: string): number | null {
  let text = value.replace(/[\s'’]/g, "");
  if (!numberShape.test(text)) return null;
  const lastComma = text.lastIndexOf(",");
  const lastDot = text.lastIndexOf(".");
  if (lastComma >= 0 && lastDot >= 0) {
    text =
      lastComma > lastDot ? text.replace(/\./g, "").replace(",", ".") : text.replace(/,/g, "");
  } else if (lastComma >= 0) {
    text = commaThousands.test(text) ? text.replace(/,/g, "") : text.replace(",", ".");
  }
  const number = Number(text);
  return Number.isFinite(number) ? number : null;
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
