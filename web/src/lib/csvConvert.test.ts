import { describe, expect, it } from "vitest";
import {
  buildImportRows,
  columnFieldInput,
  columnProblems,
  convertCell,
  fieldMismatchMessage,
} from "./csvConvert";
import type { ColumnPlan } from "./csvGuess";
import type { Field, FieldInput, OptionColor } from "./types";

const plan = (changes: Partial<ColumnPlan>): ColumnPlan => ({
  index: 0,
  include: true,
  label: "Col",
  kind: "text",
  use: "field",
  distinct: [],
  dayFirst: true,
  decimalMark: null,
  samples: [],
  ...changes,
});

describe("convertCell", () => {
  it.each([
    // visit columns read dates only and keep a bare date bare
    [{ use: "nextVisit", kind: "datetime" }, "05.03.2024", { ok: true, value: "2024-03-05" }],
    [{ use: "lastVisit", dayFirst: false }, "03/05/2024 9:30", { ok: true, value: "2024-03-05T09:30" }],
    [{ use: "lastVisit" }, "  ", { ok: true, value: null }],
    [{ use: "nextVisit", label: "Next" }, "soon", { ok: false, message: '"soon" isn\'t a date (Next)' }],
    // empty field cells
    [{ kind: "boolean" }, "", { ok: true, value: false }],
    [{ kind: "number" }, "", { ok: true, value: null }],
    [{ kind: "text" }, " ", { ok: true, value: null }],
    // by kind
    [{ kind: "number" }, "1 234,5", { ok: true, value: 1234.5 }],
    [{ kind: "number", label: "Price" }, "12 eur", { ok: false, message: '"12 eur" isn\'t a number (Price)' }],
    [{ kind: "boolean" }, "Jā", { ok: true, value: true }],
    [{ kind: "boolean", label: "VIP" }, "maybe", { ok: false, message: '"maybe" isn\'t yes or no (VIP)' }],
    [{ kind: "date" }, "2024-03-05 14:30", { ok: true, value: "2024-03-05" }],
    [{ kind: "datetime" }, "2024-03-05", { ok: true, value: "2024-03-05T09:00" }],
    [{ kind: "datetime" }, "5.3.2024 7:05", { ok: true, value: "2024-03-05T07:05" }],
    [{ kind: "date", label: "  " , index: 3 }, "2024-02-30", { ok: false, message: '"2024-02-30" isn\'t a date (Column 4)' }],
    [{ kind: "email" }, "  not an email ", { ok: true, value: "not an email" }],
    [{ kind: "select" }, "Gold", { ok: true, value: "Gold" }],
  ] as const)("%j with %j", (changes, cell, expected) => {
    expect(convertCell(plan(changes), cell)).toEqual(expected);
  });
});

describe("columnFieldInput", () => {
  it.each<[Partial<ColumnPlan>, FieldInput]>([
    [
      { label: " Name ", kind: "text" },
      { label: "Name", kind: "text", required: false, showInList: true, options: [] },
    ],
    [
      { label: "", index: 6, kind: "longtext" },
      { label: "Column 7", kind: "longtext", required: false, showInList: false, options: [] },
    ],
    [
      { label: "Level", kind: "select", distinct: ["a", "b", "c", "d", "e", "f", "g", "h", "i"] },
      {
        label: "Level",
        kind: "select",
        required: false,
        showInList: true,
        options: (
          ["blue", "green", "amber", "red", "purple", "teal", "pink", "gray", "blue"] as OptionColor[]
        ).map((color, i) => ({ value: "abcdefghi"[i], color })),
      },
    ],
    [
      { label: "Phone", kind: "phone", distinct: ["123"] },
      { label: "Phone", kind: "phone", required: false, showInList: true, options: [] },
    ],
  ])("%j", (changes, expected) => {
    expect(columnFieldInput(plan(changes))).toEqual(expected);
  });
});

const rows = (...cells: string[][]) => cells.map((c, i) => ({ line: i + 2, cells: c }));

describe("columnProblems", () => {
  it.each<[string, Partial<ColumnPlan>, string[], string[]]>([
    ["number", { kind: "number", label: "N" }, ["1", "x", "", "2,5", "y"], ["Line 3: \"x\" isn't a number (N)", "Line 6: \"y\" isn't a number (N)"]],
    ["email", { kind: "email", label: "E" }, ["a@b.lv", "nope"], ["Line 3: \"nope\" isn't an email address (E)"]],
    [
      "select beyond the kept values",
      { kind: "select", label: "S", distinct: ["a", "b"] },
      ["a", "b", "c"],
      ["Line 4: \"c\" has too many different values for a dropdown (S)"],
    ],
    ["visit column", { kind: "text", use: "lastVisit", label: "L" }, ["2024-01-01", "later"], ["Line 3: \"later\" isn't a date (L)"]],
    ["excluded column", { kind: "number", include: false }, ["x"], []],
    ["text never fails", { kind: "text" }, ["anything"], []],
  ])("%s", (_name, changes, cells, expected) => {
    const problems = columnProblems(plan(changes), rows(...cells.map((c) => [c])));
    expect(problems.map((p) => `Line ${p.line}: ${p.message}`)).toEqual(expected);
  });
});

describe("buildImportRows", () => {
  const name = plan({ index: 0, label: "Name" });
  const vip = plan({ index: 1, label: "VIP", kind: "boolean" });
  const email = plan({ index: 2, label: "Email", kind: "email" });
  const level = plan({ index: 3, label: "Level", kind: "select", distinct: ["Gold"] });
  const last = plan({ index: 4, label: "Last visit", kind: "date", use: "lastVisit" });
  const next = plan({ index: 5, label: "Next visit", kind: "date", use: "nextVisit" });
  const fieldColumns = [name, vip, email, level];
  const field = (id: number, input: FieldInput): Field => ({
    ...input,
    id,
    key: `f${id}`,
    position: id - 10,
    archived: false,
  });
  const fields = fieldColumns.map((p, i) => field(10 + i, columnFieldInput(p)));

  it("converts every row and reports the cells sent empty", () => {
    const built = buildImportRows(
      fieldColumns,
      [last, next],
      rows(
        ["Anna", "x", "anna@example.com", "Gold", "05.03.2024", "2024-04-05 9:30"],
        ["Ben", "", "ben-at-example", "Silver", "", ""],
        ["Cid", "perhaps", "", "", "soon", "31.02.2024"],
      ),
      fields,
    );
    expect(built.rows).toEqual([
      {
        line: 2,
        values: { f10: "Anna", f11: true, f12: "anna@example.com", f13: "Gold" },
        lastVisit: "2024-03-05",
        nextVisit: "2024-04-05T09:30",
      },
      { line: 3, values: { f10: "Ben", f11: false, f12: null, f13: null }, lastVisit: null, nextVisit: null },
      { line: 4, values: { f10: "Cid", f11: false, f12: null, f13: null }, lastVisit: null, nextVisit: null },
    ]);
    expect(built.problems).toEqual([
      "Line 3: \"ben-at-example\" isn't an email address",
      "Line 3: \"Silver\" isn't one of the options",
      "Line 4: \"perhaps\" isn't yes or no (VIP)",
      "Line 4: \"soon\" isn't a date (Last visit)",
      "Line 4: \"31.02.2024\" isn't a date (Next visit)",
    ]);
  });

  it("leaves visits out when no included column has that use", () => {
    const built = buildImportRows([name], [{ ...last, include: false }], rows(["Anna", "", "", "", "2024-01-01"]), [
      fields[0],
    ]);
    expect(built.rows).toEqual([{ line: 2, values: { f10: "Anna" }, lastVisit: null, nextVisit: null }]);
  });

  it("accepts labels the native side trimmed differently", () => {
    const spaced = plan({ index: 0, label: "Name\u0085" });
    expect(() => buildImportRows([spaced], [], [], [field(1, { ...columnFieldInput(spaced), label: "Name" })])).not.toThrow();
  });

  it.each([
    ["one field too few", fields.slice(0, 3)],
    ["one field too many", [...fields, field(20, columnFieldInput(name))]],
    ["fields in another order", [fields[0], fields[2], fields[1], fields[3]]],
    ["a renamed field", [{ ...fields[0], label: "Client" }, ...fields.slice(1)]],
    ["another kind at a place", [{ ...fields[0], kind: "phone" as const }, ...fields.slice(1)]],
  ])("refuses %s before building any row", (_name, created) => {
    expect(() => buildImportRows(fieldColumns, [], rows(["Anna"]), created)).toThrow(fieldMismatchMessage);
  });
});
