// Turning the reviewed columns into field definitions and the file's rows into
// the rows the native import stores. A cell that cannot be converted never
// stops the import: it is sent empty and reported with its file line.

import type { ColumnPlan } from "./csvGuess";
import type { CsvRow } from "./csv";
import { optionColors } from "./format";
import type { Field, FieldInput, FieldValue, ImportRow, SelectOption } from "./types";
import { isEmailAddress, parseCsvBoolean, parseCsvDate, parseCsvNumber } from "./csvValues";

export type Conversion = { ok: true; value: FieldValue } | { ok: false; message: string };

export interface CellProblem {
  line: number;
  message: string;
}

// The characters with the Unicode White_Space property, which the native
// side trims from labels; String.prototype.trim() differs at the edges.
const whiteSpaceEnds =
  /^[\t\n\v\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+|[\t\n\v\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+$/g;

function trimWhiteSpace(text: string): string {
  return text.replace(whiteSpaceEnds, "");
}

/** The name of the field a plan creates; an emptied name falls back to "Column N". */
export function columnLabel(plan: ColumnPlan): string {
  const label = plan.label.trim();
  return label === "" ? `Column ${plan.index + 1}` : label;
}

/** Options from the column's values, coloured blue, green, amber … and wrapping. */
export function columnOptions(values: readonly string[]): SelectOption[] {
  return values.map((value, i) => ({ value, color: optionColors[(i + 1) % optionColors.length] }));
}

export function columnFieldInput(plan: ColumnPlan): FieldInput {
  return {
    label: columnLabel(plan),
    kind: plan.kind,
    required: false,
    showInList: plan.kind !== "longtext",
    options: plan.kind === "select" ? columnOptions(plan.distinct) : [],
  };
}

const problemText = (cell: string, what: string, plan: ColumnPlan) =>
  `"${cell}" ${what} (${columnLabel(plan)})`;

const fail = (cell: string, what: string, plan: ColumnPlan): Conversion => ({
  ok: false,
  message: problemText(cell, what, plan),
});

/** The value to send for one cell of a column, or why it cannot be read. */
export function convertCell(plan: ColumnPlan, rawCell: string): Conversion {
  const cell = rawCell.trim();
  if (plan.use !== "field") {
    if (cell === "") return { ok: true, value: null };
    const date = parseCsvDate(cell, plan.dayFirst);
    return date === null ? fail(cell, "isn't a date", plan) : { ok: true, value: date };
  }
  if (cell === "") return { ok: true, value: plan.kind === "boolean" ? false : null };
  switch (plan.kind) {
    case "number": {
      const number = parseCsvNumber(cell, plan.decimalMark);
      return number === null ? fail(cell, "isn't a number", plan) : { ok: true, value: number };
    }
    case "boolean": {
      const yes = parseCsvBoolean(cell);
      return yes === null ? fail(cell, "isn't yes or no", plan) : { ok: true, value: yes };
    }
    case "date":
    case "datetime": {
      const date = parseCsvDate(cell, plan.dayFirst);
      if (date === null) return fail(cell, "isn't a date", plan);
      if (plan.kind === "date") return { ok: true, value: date.slice(0, 10) };
      return { ok: true, value: date.length === 10 ? `${date}T09:00` : date };
    }
    default:
      return { ok: true, value: cell };
  }
}

/** Memo of a column's values as a set, for the option test of every row. */
const distinctSets = new WeakMap<readonly string[], Set<string>>();

function isOption(plan: ColumnPlan, value: string): boolean {
  let set = distinctSets.get(plan.distinct);
  if (!set) {
    set = new Set(plan.distinct);
    distinctSets.set(plan.distinct, set);
  }
  return set.has(value);
}

/** The cells of an included column that will be sent empty, for the review's warning. */
export function columnProblems(plan: ColumnPlan, rows: readonly CsvRow[]): CellProblem[] {
  const problems: CellProblem[] = [];
  if (!plan.include) return problems;
  for (const row of rows) {
    const cell = row.cells[plan.index] ?? "";
    if (cell.trim() === "") continue;
    const converted = convertCell(plan, cell);
    let message: string | null = null;
    if (!converted.ok) message = converted.message;
    else if (plan.use === "field" && plan.kind === "email" && !isEmailAddress(String(converted.value)))
      message = problemText(cell.trim(), "isn't an email address", plan);
    else if (plan.use === "field" && plan.kind === "select" && !isOption(plan, String(converted.value)))
      message = problemText(cell.trim(), "has too many different values for a dropdown", plan);
    if (message !== null) problems.push({ line: row.line, message });
  }
  return problems;
}

export const fieldMismatchMessage =
  "The created fields don't match the file's columns, so no clients were imported.";

/**
 * The fields come back from the native side in the order they were created
 * in; anything else (another count, another name or kind at a place) would
 * put values into the wrong field, so it stops the import before any row is
 * built.
 */
function checkFieldsMatch(fieldColumns: readonly ColumnPlan[], fields: readonly Field[]): void {
  const matches =
    fields.length === fieldColumns.length &&
    fieldColumns.every((plan, i) => {
      const input = columnFieldInput(plan);
      return (
        fields[i].kind === input.kind &&
        trimWhiteSpace(fields[i].label) === trimWhiteSpace(input.label)
      );
    });
  if (!matches) throw new Error(fieldMismatchMessage);
}

export interface BuiltImport {
  rows: ImportRow[];
  /** "Line N: …" for every cell sent empty, in row order. */
  problems: string[];
}

/**
 * The rows for import_clients: the i-th field column fills the i-th created
 * field. Fails with `fieldMismatchMessage` when the fields don't match the
 * columns.
 */
export function buildImportRows(
  fieldColumns: readonly ColumnPlan[],
  visitColumns: readonly ColumnPlan[],
  rows: readonly CsvRow[],
  fields: readonly Field[],
): BuiltImport {
  checkFieldsMatch(fieldColumns, fields);
  const lastColumn = visitColumns.find((plan) => plan.include && plan.use === "lastVisit");
  const nextColumn = visitColumns.find((plan) => plan.include && plan.use === "nextVisit");
  const problems: string[] = [];
  const out: ImportRow[] = new Array(rows.length);

  for (let r = 0; r < rows.length; r++) {
    const row = rows[r];
    const report = (message: string) => problems.push(`Line ${row.line}: ${message}`);
    const values: Record<string, FieldValue> = {};
    fieldColumns.forEach((plan, i) => {
      const cell = (row.cells[plan.index] ?? "").trim();
      const converted = convertCell(plan, cell);
      let value: FieldValue = converted.ok ? converted.value : null;
      let message = converted.ok ? null : converted.message;
      if (converted.ok && typeof value === "string") {
        if (plan.kind === "email" && !isEmailAddress(value)) message = `"${cell}" isn't an email address`;
        else if (plan.kind === "select" && !isOption(plan, value)) message = `"${cell}" isn't one of the options`;
      }
      if (message !== null) {
        value = plan.kind === "boolean" ? false : null;
        report(message);
      }
      values[fields[i].key] = value;
    });
    const visit = (plan: ColumnPlan | undefined): string | null => {
      if (!plan) return null;
      const converted = convertCell(plan, row.cells[plan.index] ?? "");
      if (converted.ok) return converted.value as string | null;
      report(converted.message);
      return null;
    };
    const lastVisit = visit(lastColumn);
    const nextVisit = visit(nextColumn);
    out[r] = { line: row.line, values, lastVisit, nextVisit };
  }
  return { rows: out, problems };
}
