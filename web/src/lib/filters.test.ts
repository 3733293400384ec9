import { describe, expect, it } from "vitest";
import {
  buildSearchIndex,
  emptyMarker,
  filterClients,
  matchColumnFilter,
  matchDateFilter,
  matchNumberFilter,
  orderedClients,
  refineClients,
  searchText,
  type FilterResult,
} from "./filters";
import { formatFieldValue } from "./format";
import { sortClients, sortOrder, type SortEntry } from "./sort";
import type { Client, Field } from "./types";

function field(id: number, kind: Field["kind"], label = `Field ${id}`, options: Field["options"] = []): Field {
  return {
    id,
    key: `f${id}`,
    label,
    kind,
    required: false,
    showInList: true,
    options,
    position: id,
    archived: false,
  };
}

function client(id: number, values: Record<string, unknown> = {}): Client {
  return {
    id,
    createdAt: "2024-01-01T10:00:00",
    updatedAt: "2024-01-01T10:00:00",
    lastVisit: null,
    nextVisit: null,
    ...values,
  } as Client;
}

// Wednesday 2024-03-13, 12:00 local time.
const now = new Date(2024, 2, 13, 12, 0);

describe("matchNumberFilter", () => {
  it.each([
    [10, ">=10", true],
    [12.5, ">=10", true],
    [9.99, ">=10", false],
    [1, "1..3", true],
    [2, "1..3", true],
    [3, "1..3", true],
    [3.01, "1..3", false],
    [5, "1-10", true],
    [11, "1-10", false],
    [-3, "-5--1", true],
    [0, "-5--1", false],
    [1.5, "1,5", true],
    [1.5, " = 1 , 5", true],
    [7, "7", true],
    [7, "<7", false],
    [6, "<7", true],
    [7, "<=7", true],
    [6, "<=7", true],
    [8, "<=7", false],
    [8, ">7", true],
    [7, ">7", false],
    [6, ">7", false],
    [0.5, "1..3", false],
    [0, "1-10", false],
    [-6, "-5--1", false],
    [-2, "-2", true],
  ])("%s against %j gives %s", (value, filter, expected) => {
    expect(matchNumberFilter(value, filter)).toBe(expected);
  });

  it.each(["abc", ">", "1-", "10 kg", "=>3", ""])("%j is no numeric condition", (filter) => {
    expect(matchNumberFilter(1, filter)).toBeUndefined();
  });
});

describe("matchDateFilter", () => {
  it.each([
    // kind, value, filter, expected
    ["date", "2024-03-12", "past", true],
    ["date", "2024-03-13", "past", false],
    ["datetime", "2024-03-13", "past", false],
    ["datetime", "2024-03-13T11:59", "past", true],
    ["datetime", "2024-03-13T12:00", "past", false],
    ["date", "2024-03-13", "today", true],
    ["datetime", "2024-03-13T23:00", "today", true],
    ["date", "2024-03-14", "today", false],
    ["date", "2024-03-13", "next7", true],
    ["date", "2024-03-20", "next7", true],
    ["date", "2024-03-21", "next7", false],
    ["date", "2024-03-12", "next7", false],
    ["date", "2024-03-01", "thisMonth", true],
    ["date", "2024-03-31", "thisMonth", true],
    ["date", "2023-03-13", "thisMonth", false],
    ["date", "2024-03-13", "future", true],
    ["datetime", "2024-03-13", "future", true],
    ["datetime", "2024-03-13T11:59", "future", false],
    ["datetime", "2024-03-13T12:00", "future", true],
    ["date", "2025-01-01", "future", true],
    ["date", "2024-03-12", "future", false],
    ["date", "2024-03-13", "sometime", false],
  ] as const)("%s %s with %s gives %s", (kind, value, filter, expected) => {
    expect(matchDateFilter(kind, value, filter, now)).toBe(expected);
  });

  it("takes next7 across a month end in calendar days", () => {
    const endOfMonth = new Date(2024, 0, 28, 9, 0);
    expect(matchDateFilter("date", "2024-02-04", "next7", endOfMonth)).toBe(true);
    expect(matchDateFilter("date", "2024-02-05", "next7", endOfMonth)).toBe(false);
  });
});

describe("matchColumnFilter", () => {
  const status = field(1, "select", "Status", [
    { value: "Active", color: "green" },
    { value: "Paused", color: "gray" },
  ]);
  const vip = field(2, "boolean", "VIP");
  const due = field(3, "datetime", "Due");
  const amount = field(4, "number", "Amount");
  const name = field(5, "text", "Name");
  const phone = field(6, "phone", "Phone");

  it.each([
    // field, value, filter, expected
    [name, "Anna", "", true],
    [name, undefined, "", true],
    [name, undefined, emptyMarker, true],
    [name, null, emptyMarker, true],
    [name, "", emptyMarker, true],
    [name, "Anna", emptyMarker, false],
    [vip, false, emptyMarker, false],
    [status, "Active", "Active", true],
    [status, "active", "Active", false],
    [status, null, "Active", false],
    [status, null, emptyMarker, true],
    [vip, true, "true", true],
    [vip, false, "true", false],
    [vip, null, "true", false],
    [vip, false, "false", true],
    [vip, undefined, "false", true],
    [vip, true, "false", false],
    [due, "2024-03-12T08:00", "past", true],
    [due, "", "past", false],
    [due, null, "future", false],
    [due, null, emptyMarker, true],
    [amount, 10, ">=10", true],
    [amount, 12.5, ">=10", true],
    [amount, 2, "1..3", true],
    [amount, 1.5, "1,5", true],
    [amount, 12, "abc", false],
    [amount, null, ">=10", false],
    [amount, 125, "2 k", false],
    [amount, 1250, "25x", false],
    [name, "Anna Berg", " BERG ", true],
    [name, "Anna Berg", "karl", false],
    [name, null, "anna", false],
    [name, "", "anna", false],
    [phone, "0555-123", "555 12", true],
    [phone, "+371 2000 1234", "+3712000", true],
    [phone, "0555-123", "556", false],
    [phone, "call after 5", "after", true],
    [phone, "ext. 12", "ext", true],
    // Without a digit or "+" the filter is text: letters alone match no number.
    [phone, "0555-123", "abc", false],
  ] as const)("%# %j against %j gives %s", (f, value, filter, expected) => {
    expect(matchColumnFilter(f, value, filter, now)).toBe(expected);
  });

  it("falls back to the number's text when the filter is no numeric condition", () => {
    expect(matchColumnFilter(amount, 1e-7, " e-7 ", now)).toBe(true);
    expect(matchColumnFilter(amount, 1250, "2 5", now)).toBe(false); // reads as = 25
  });

  it("treats the visit columns like date-time fields", () => {
    const nextVisit = { ...field(-1, "datetime", "Next visit"), key: "nextVisit" };
    expect(matchColumnFilter(nextVisit, "2024-03-15", "next7", now)).toBe(true);
    expect(matchColumnFilter(nextVisit, null, emptyMarker, now)).toBe(true);
  });
});

describe("search", () => {
  const name = field(1, "text", "Name");
  const born = field(2, "date", "Born");
  const vip = field(3, "boolean", "VIP");
  const notes = field(4, "longtext", "Notes");
  const hidden = { ...field(5, "text", "Car"), showInList: false };
  const amount = field(6, "number", "Amount");
  const fields = [name, born, vip, notes, hidden, amount];

  const clients = [
    client(3, { f1: "Anna Berg", f2: "1990-04-05", f3: true, f4: "Likes tea\nand cake", f6: 12.5 }),
    client(2, { f1: "Karl", f3: false, f5: "Volvo" }),
    client(1, { f1: "Åsa Öberg", nextVisit: "2024-03-13" }),
  ];
  const index = buildSearchIndex(fields, clients);
  const columns = new Map(fields.map((f) => [f.key, f]));

  function ids(search: string, filters: Record<string, string> = {}): number[] {
    return filterClients(clients, index, search, filters, columns, now).map((c) => c.id);
  }

  const searchCases: [string, number[]][] = [
    ["", [3, 2, 1]],
    ["   ", [3, 2, 1]],
    ["berg", [3, 1]],
    ["  BERG ", [3, 1]],
    ["1990-04", [3]], // as stored
    ["true", [3]], // a yes/no value as stored
    ["yes", [3]], // and as shown
    ["no", [2]],
    ["volvo", [2]], // fields outside the list are searched too
    ["and cake", [3]],
    ["12.5", [3]],
    ["åsa ö", [1]],
    ["2024-03-13", []], // visit dates are not searched
    ["anna berg likes", []], // no match across two values
  ];
  it.each(searchCases)("%j finds %j", (search, expected) => {
    expect(ids(search)).toEqual(expected);
  });

  // The rule itself, value by value, with nothing built in advance.
  function matchesValueByValue(c: Client, search: string): boolean {
    const query = search.trim().toLowerCase();
    if (query === "") return true;
    return fields.some((f) => {
      const value = c[f.key];
      if (value === undefined || value === null || value === "") return false;
      return String(value).toLowerCase().includes(query) || formatFieldValue(f, value).toLowerCase().includes(query);
    });
  }

  it.each([
    ...searchCases.map(([search]) => search),
    // Across the parts of one value's texts, and across two values.
    "falseno",
    "trueyes",
    "tea\nand",
    "berg1990",
    "o",
    "12,5",
  ])("the built search text finds what the rule finds for %j", (search) => {
    expect(ids(search)).toEqual(clients.filter((c) => matchesValueByValue(c, search)).map((c) => c.id));
  });

  it("combines the search with every column filter", () => {
    expect(ids("berg", { f3: "true" })).toEqual([3]);
    expect(ids("", { f3: "false" })).toEqual([2, 1]);
    expect(ids("", { f3: "false", f1: "karl" })).toEqual([2]);
    expect(ids("", { f2: emptyMarker })).toEqual([2, 1]);
    expect(ids("", { f1: "" })).toEqual([3, 2, 1]);
    expect(ids("", { unknown: "x" })).toEqual([3, 2, 1]);
  });

  it("builds one client's text from stored and displayed values", () => {
    const text = searchText(fields, clients[1]);
    expect(text.split("\u0000")).toEqual(["karl", "false", "no", "volvo"]);
  });
});

describe("refineClients", () => {
  const name = field(1, "text", "Name");
  const due = field(2, "date", "Due");
  const fields = [name, due];
  const columns = new Map(fields.map((f) => [f.key, f]));
  const clients = ["Anna", "Annika", "Karl", "Ann-Mari"].map((n, i) => client(4 - i, { f1: n, f2: "2024-03-12" }));
  const index = buildSearchIndex(fields, clients);
  const noFilters = {};

  function typeIn(searches: string[], filters: Record<string, string> = noFilters, source = clients) {
    let last: FilterResult | undefined;
    return searches.map((search) => {
      last = refineClients(last, source, index, search, filters, columns, now);
      return last.clients.map((c) => c.f1);
    });
  }

  it("gives what a fresh filtering gives, key by key, forward and back", () => {
    const searches = ["a", "an", "ann", "anni", "ann", "", "k", "ka"];
    expect(typeIn(searches)).toEqual(
      searches.map((q) => filterClients(clients, index, q, noFilters, columns, now).map((c) => c.f1)),
    );
  });

  it("looks again at every client when the list, filters or a date filter change", () => {
    let last = refineClients(undefined, clients, index, "ann", noFilters, columns, now);
    const added = [client(9, { f1: "Hanna" }), ...clients];
    const withHanna = buildSearchIndex(fields, added);
    last = refineClients(last, added, withHanna, "anna", noFilters, columns, now);
    expect(last.clients.map((c) => c.f1)).toEqual(["Hanna", "Anna"]);
    const past = { f2: "past" };
    last = refineClients(last, added, withHanna, "anna", past, columns, now);
    expect(last.clients.map((c) => c.f1)).toEqual(["Anna"]);
    // A date filter reads the clock: a later moment starts from all clients again.
    const before = new Date(2024, 2, 1);
    last = refineClients(undefined, clients, index, "a", past, columns, before);
    expect(refineClients(last, clients, index, "an", past, columns, now).clients).toHaveLength(3);
  });
});

describe("the sorted list the search walks", () => {
  const name = field(1, "text", "Name");
  const vip = field(2, "boolean", "VIP");
  const fields = [name, vip];
  const columns = new Map(fields.map((f) => [f.key, f]));
  const anna = client(5, { f1: "Anna", f2: true });
  // Anna twice: one search text, and both rows shown wherever she matches.
  const clients = [anna, client(4, { f1: "Karl" }), client(3, { f1: "Hanna" }), anna, client(1, { f1: "Jan", f2: true })];
  const index = buildSearchIndex(fields, clients);
  const vipOnly = { f2: "true" };
  const keys: [string, Record<string, string>][] = [
    ["a", {}],
    ["an", {}],
    ["ann", {}],
    ["an", {}],
    ["", {}],
    ["j", {}],
    ["ja", {}],
    ["", vipOnly],
    ["a", vipOnly],
    ["yes", {}],
  ];

  it.each<[string, SortEntry[]]>([
    ["unsorted", []],
    ["by name", [{ id: "f1", desc: false }]],
    ["by name, descending", [{ id: "f1", desc: true }]],
    [
      "by yes/no, then name",
      [
        { id: "f2", desc: true },
        { id: "f1", desc: false },
      ],
    ],
  ])("%s: typing gives the rows a fresh filtering of the sorted clients gives", (_, sorting) => {
    const sorted = orderedClients(index, sortOrder(clients, sorting, columns));
    expect(sorted).toEqual(sortClients(clients, sorting, columns));
    let last: FilterResult | undefined;
    for (const [search, filters] of keys) {
      last = refineClients(last, sorted, index, search, filters, columns, now);
      // A copy the index has never seen: each client's text is found by the client itself.
      const fresh = filterClients(sortClients(clients, sorting, columns), index, search, filters, columns, now);
      expect([search, filters, last.clients]).toEqual([search, filters, fresh]);
    }
  });

  it("shows a client listed twice in both rows", () => {
    const sorted = orderedClients(index, sortOrder(clients, [{ id: "f1", desc: false }], columns));
    expect(filterClients(sorted, index, "ann", {}, columns, now).map((c) => c.f1)).toEqual(["Anna", "Anna", "Hanna"]);
    expect(filterClients(orderedClients(index), index, "nn", {}, columns, now).map((c) => c.id)).toEqual([5, 3, 5]);
  });
});
