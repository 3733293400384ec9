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
