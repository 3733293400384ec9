// The small pieces every stored or shown date is built from, written once.

/** A month, day, hour or minute in two digits: 7 gives "07". */
export function twoDigits(n: number): string {
  return String(n).padStart(2, "0");
}

/** The days of a month of the Gregorian calendar. */
export function daysInMonth(year: number, month: number): number {
  if (month === 2) return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0 ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}
