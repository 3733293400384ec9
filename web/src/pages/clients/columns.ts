import { lastVisitColumn, nextVisitColumn } from "../../lib/format";
import type { Field } from "../../lib/types";

/**
 * The list's data columns: the fields shown in the list, in their order, with
 * the last and next visit just before the first drop-down (or at the end), so
 * the status badges stay to the right of the dates.
 */
export function listColumns(fields: readonly Field[]): Field[] {
  const shown = fields.filter((f) => f.showInList);
  const at = shown.findIndex((f) => f.kind === "select");
  const visits = [lastVisitColumn, nextVisitColumn];
  if (at < 0) return [...shown, ...visits];
  return [...shown.slice(0, at), ...visits, ...shown.slice(at)];
}

// Widths of the columns in rem. The table is laid out at these widths (wider
// only when the panel is), so a long value is cut with an ellipsis instead of
// widening its column, and the rows stay one line high.
const kWidthByKind: Record<string, number> = {
  text: 10,
  longtext: 12,
  phone: 9,
  email: 12,
  number: 6,
  date: 7.5,
  datetime: 10,
  boolean: 4.5,
  select: 8,
};
export const kSelectColumnRem = 2.5;

export function columnWidthRem(field: Field, index: number): number {
  if (field.key === nextVisitColumn.key) return 14; // the date, its calendar mark and "Done"
  if (field.key === lastVisitColumn.key) return 9;
  if (index === 0) return 12; // the name the row is known by
  return kWidthByKind[field.kind] ?? 10;
}
