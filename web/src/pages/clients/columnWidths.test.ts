import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setFormatPrefs, nextVisitColumn, lastVisitColumn } from "../../lib/format";
import type { Client, Field, FieldValue } from "../../lib/types";
import { columnWidths, kMaxColumnPx, sampleValues, type Measure } from "./columnWidths";

// A font where every character is 7 px wide at text-sm and 6 px at text-xs,
// medium weight a tenth wider, and "M" twice as wide: widths can be told from
// the texts measured.
const measure: Measure = (text, size, weight) =>
  [...text].reduce((w, ch) => w + (ch === "M" ? 2 : 1), 0) * (size === 0.875 ? 7 : 6) * (weight === 500 ? 1.1 : 1);

const kToday = "2026-12-16";

function field(key: string, label: string, kind: Field["kind"], options: Field["options"] = []): Field {
  return { id: 1, key, label, kind, required: false, showInList: true, options, position: 1, archived: false };
}

function clients(values: Record<string, FieldValue>[]): Client[] {
  return values.map((v, i) => ({ id: i + 1, createdAt: "", updatedAt: "", lastVisit: null, nextVisit: null, ...v }));
}

const name = field("f1", "Name", "text");

function widthsOf(columns: Field[], rows: Client[], filters = false): number[] {
  return columnWidths(columns, rows, measure, { filters, today: kToday });
}

describe("sampleValues", () => {
  it("finds the longest values wherever they stand, and skips empty ones", () => {
    const rows = clients(Array.from({ length: 10_000 }, (_, i) => ({ f2: i === 7_321 ? "+33 6 12 34 56 78" : i % 2 ? "" : "+1 555" })));
    const sample = sampleValues(rows, "f2");
    expect(sample[0]).toBe("+33 6 12 34 56 78");
    expect(sample).not.toContain("");
    expect(sample.length).toBeLessThanOrEqual(8 + 64 + 1);
  });

  it("samples nothing from a column without values", () => {
    expect(sampleValues(clients([{ f2: null }, {}, { f2: "" }]), "f2")).toEqual([]);
  });
});

describe("columnWidths", () => {
  beforeEach(() => setFormatPrefs({ date: "d-mon-y", time: "24h" }));
  afterEach(() => setFormatPrefs({ date: "system", time: "system" }));

  it("sizes each column to its widest value, cell padding included, not to its kind", () => {
    const phone = field("f2", "Phone", "phone");
    const [, short, long] = widthsOf(
      [name, phone, field("f3", "Mobile", "phone")],
      clients([{ f1: "Li", f2: "+1 555", f3: "+33 6 12 34 56 78" }, { f1: "Anna", f2: "+1 55", f3: "+44 7700 900123" }]),
    );
    expect(long).toBeGreaterThanOrEqual(17 * 7 + 24);
    expect(long).toBeLessThan(17 * 7 + 40);
    // Two columns of one kind, as wide as their own data needs.
    expect(short).toBeLessThan(long);
  });

  it("keeps the header whole, with room for its sort arrow, over short values", () => {
    const [, loyalty, newsletter] = widthsOf(
      [name, field("f2", "Loyalty number", "text"), field("f3", "Newsletter", "boolean")],
      clients([{ f1: "Li", f2: "12", f3: true }]),
    );
    expect(loyalty).toBeGreaterThanOrEqual(14 * 7 * 1.1 + 18 + 24);
    expect(newsletter).toBeGreaterThanOrEqual(10 * 7 * 1.1 + 18 + 24);
  });

  it("cuts only long text, at the limit", () => {
    const notes = field("f2", "Notes", "longtext");
    const [, width] = widthsOf([name, notes], clients([{ f1: "Li", f2: "x".repeat(200) }]));
    expect(width).toBe(kMaxColumnPx);
    // A long text's first line is what the cell shows and what is measured.
    const [, firstLine] = widthsOf([name, notes], clients([{ f1: "Li", f2: `short\n${"x".repeat(200)}` }]));
    expect(firstLine).toBeLessThan(kMaxColumnPx);
  });

  it("measures the name column in the medium weight of its button", () => {
    const text = "Marguerite Ozola";
    const [first, second] = widthsOf([name, field("f2", "Other", "text")], clients([{ f1: text, f2: text }]));
    expect(first - second).toBeGreaterThanOrEqual(Math.floor(text.length * 7 * 0.1));
  });

  it("gives a date column room for every month's name, not only the months in the list", () => {
    // Only the 5th of February here; "28 May 2026" ("M" twice as wide) must fit as well.
    const [, width] = widthsOf([name, field("f2", "Day", "date")], clients([{ f1: "Li", f2: "2026-02-05" }]));
    expect(width).toBeGreaterThanOrEqual(12 * 7 + 24);
  });

  it("reserves the Next visit's 'Done' button only when a visit is due, and never cuts it", () => {
    const columns = [name, lastVisitColumn, nextVisitColumn];
    const [, , later] = widthsOf(columns, clients([{ f1: "Li", nextVisit: "2027-01-05T09:30" }]));
    const [, , due] = widthsOf(columns, clients([{ f1: "Li", nextVisit: "2027-01-05T09:30" }, { f1: "Bo", nextVisit: "2026-12-16T09:30" }]));
    const done = 6 + 2 + 16 + 16 + 8 + 4 * 6 * 1.1;
    expect(due - later).toBeGreaterThanOrEqual(Math.floor(done));
    // In a wide font the link and its "Done" button together pass the limit for
    // text, and the column still holds them.
    const [, , wide] = columnWidths(columns, clients([{ f1: "Li", nextVisit: "2026-12-16T09:30" }]), (t, s, w) => measure(t, s, w) * 2, {
      filters: false,
      today: kToday,
    });
    expect(wide).toBeGreaterThan(kMaxColumnPx);
    // Marks and padding, "28 May 2026 09:30" (the widest month), "Done" and its chrome, the cell's padding.
    expect(wide).toBeGreaterThanOrEqual(44 + 18 * 14 + 48 + 4 * 12 * 1.1 + 24);
  });

  it("fits a status badge to the widest option in the data", () => {
    const status = field("f2", "Status", "select", [{ value: "In progress", color: "blue" }]);
    const [, width] = widthsOf([name, status], clients([{ f1: "Li", f2: "In progress" }]));
    expect(width).toBeGreaterThanOrEqual(16 + 6 + 6 + 11 * 6 * 1.1 + 24);
  });

  it("makes each column as wide as its filter while the filter row is open", () => {
    const columns = [name, field("f2", "VIP", "boolean"), field("f3", "Birthday", "date"), field("f4", "Code", "number")];
    const rows = clients([{ f1: "Li", f2: true, f3: "2026-02-05", f4: 7 }]);
    const closed = widthsOf(columns, rows);
    const open = widthsOf(columns, rows, true);
    // "Any"/"Yes"/"No" in a drop-down: padding, its arrow's room, the cell's own padding.
    expect(open[1]).toBeGreaterThanOrEqual(12 + 32 + 2 + 3 * 6 + 16);
    expect(open[1]).toBeGreaterThan(closed[1]);
    // "Next 7 days" is the widest date filter.
    expect(open[2]).toBeGreaterThanOrEqual(12 + 32 + 2 + 11 * 6 + 16);
    // ">5, 1-10" in a text input.
    expect(open[3]).toBeGreaterThanOrEqual(24 + 2 + 8 * 6 + 16);
  });

  it("measures a bounded sample of each column, however long the list", () => {
    const columns = [name, field("f2", "Phone", "phone"), field("f3", "Birthday", "date"), lastVisitColumn, nextVisitColumn];
    const rows = clients(
      Array.from({ length: 100_000 }, (_, i) => ({
        f1: `Client ${i}`,
        f2: `+371 2${i}`,
        f3: "1985-03-14",
        nextVisit: i % 3 ? "2027-01-05T09:30" : null,
      })),
    );
    let calls = 0;
    const counted: Measure = (t, s, w) => {
      calls++;
      return measure(t, s, w);
    };
    const [first] = columnWidths(columns, rows, counted, { filters: true, today: kToday });
    expect(calls).toBeLessThan(columns.length * 100);
    // The longest name is among those measured.
    expect(first).toBeGreaterThanOrEqual("Client 99999".length * 7 * 1.1 + 24);
  });
});
