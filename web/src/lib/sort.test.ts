import { describe, expect, it } from "vitest";
import { sortClients, textCollator, type SortEntry } from "./sort";
import type { Client, Field } from "./types";

function field(id: number, kind: Field["kind"]): Field {
  return {
    id,
    key: `f${id}`,
    label: `Field ${id}`,
    kind,
    required: false,
    showInList: true,
    options: [],
    position: id,
    archived: false,
  };
}

const name = field(1, "text");
const amount = field(2, "number");
const vip = field(3, "boolean");
const status = field(4, "select");
const lastVisit = { ...field(-2, "datetime"), key: "lastVisit" };
const columns = new Map([name, amount, vip, status, lastVisit].map((f) => [f.key, f]));

function client(id: number, values: Record<string, unknown>): Client {
  return { id, createdAt: "", updatedAt: "", lastVisit: null, nextVisit: null, ...values } as Client;
}

// List order is the shell's: highest id first.
const clients = [
  client(7, { f1: "banana", f2: 10, f3: true, f4: "b", lastVisit: "2024-03-05T09:00" }),
  client(6, { f1: "Banana", f2: 2, f3: false, f4: "B" }),
  client(5, { f2: 2, f4: "a", lastVisit: "2024-03-05" }),
  client(4, { f1: "apple", f2: null, f3: true, lastVisit: "2024-01-10" }),
  client(3, { f1: "", f2: -1, f3: null, f4: "" }),
  client(2, { f1: "Cherry", f2: 10, f3: false, f4: "a", lastVisit: "2024-03-05" }),
];

function ids(sorting: SortEntry[]): number[] {
  return sortClients(clients, sorting, columns).map((c) => c.id);
}

describe("sortClients", () => {
  it.each<[string, SortEntry[], number[]]>([
    ["no sort keeps the list order", [], [7, 6, 5, 4, 3, 2]],
    ["an unknown column is ignored", [{ id: "gone", desc: false }], [7, 6, 5, 4, 3, 2]],
    // Texts ignore case; equal texts keep the list order; missing and empty last.
    ["text ascending", [{ id: "f1", desc: false }], [4, 7, 6, 2, 5, 3]],
    ["text descending", [{ id: "f1", desc: true }], [2, 7, 6, 4, 5, 3]],
    ["numbers ascending", [{ id: "f2", desc: false }], [3, 6, 5, 7, 2, 4]],
    ["numbers descending", [{ id: "f2", desc: true }], [7, 2, 6, 5, 3, 4]],
    ["false before true", [{ id: "f3", desc: false }], [6, 2, 7, 4, 5, 3]],
    ["true first descending", [{ id: "f3", desc: true }], [7, 4, 6, 2, 5, 3]],
    // Drop-down values compare by character code: "B" before "a" before "b".
    ["select by code", [{ id: "f4", desc: false }], [6, 5, 2, 7, 4, 3]],
    // A date with a time sorts after the bare date of that day.
    ["visit dates ascending", [{ id: "lastVisit", desc: false }], [4, 5, 2, 7, 6, 3]],
    ["visit dates descending", [{ id: "lastVisit", desc: true }], [7, 5, 2, 4, 6, 3]],
    [
      "ties go to the next entry",
      [
        { id: "f2", desc: true },
        { id: "f1", desc: false },
      ],
      [7, 2, 6, 5, 3, 4],
    ],
    [
      "a missing first key still lets the second decide",
      [
        { id: "f3", desc: false },
        { id: "f2", desc: true },
      ],
      [2, 6, 7, 4, 5, 3],
    ],
  ])("%s", (_, sorting, expected) => {
    expect(ids(sorting)).toEqual(expected);
  });

  it("gives a consistent order for any input order", () => {
    const sorting: SortEntry[] = [{ id: "f1", desc: true }];
    const reversed = sortClients([...clients].reverse(), sorting, columns).map((c) => c.id);
    // Only the tie between "banana" and "Banana" follows the input order.
    expect(reversed).toEqual([2, 6, 7, 4, 3, 5]);
  });

  it("leaves its input untouched", () => {
    const input = [...clients];
    sortClients(input, [{ id: "f1", desc: false }], columns);
    expect(input).toEqual(clients);
  });
});

describe("sorting texts by the user's language", () => {
  const email = field(5, "email");
  const phone = field(6, "phone");
  const notes = field(7, "longtext");
  const byKey = new Map([name, email, phone, notes].map((f) => [f.key, f]));
  const names = (locale: string, key: string, values: (string | null)[], desc = false) => {
    const list = values.map((value, i) => client(values.length - i, { [key]: value }));
    return sortClients(list, [{ id: key, desc }], byKey, textCollator(locale)).map((c) => c[key]);
  };

  it.each<[string, string, string, string[]]>([
    // Ä, Ø and Ą sort with their base letters; Š and Ž come just after S and
    // Z in Lithuanian; Cyrillic after Latin.
    ["de", "f1", "Zora Šimas Ärzte Banana apple Øle", ["apple", "Ärzte", "Banana", "Øle", "Šimas", "Zora"]],
    ["lt", "f1", "Zora Šimas Sara Tomas Žana Ąžuolas Lukas Łucja", ["Ąžuolas", "Łucja", "Lukas", "Sara", "Šimas", "Tomas", "Zora", "Žana"]],
    ["en", "f1", "Zoë Анна ångström Émile apple Banana", ["ångström", "apple", "Banana", "Émile", "Zoë", "Анна"]],
    // Every text-like kind collates.
    ["de", "f5", "zed@x.de ärger@x.de anna@x.de", ["anna@x.de", "ärger@x.de", "zed@x.de"]],
    ["lt", "f6", "Šarūnas Tomas Sigita", ["Sigita", "Šarūnas", "Tomas"]],
    ["de", "f7", "Zeile Übung Ofen", ["Ofen", "Übung", "Zeile"]],
  ])("%s %s: %s", (locale, key, given, expected) => {
    expect(names(locale, key, given.split(" "))).toEqual(expected);
  });

  it.each(["de", "lt", "en"])("keeps missing values last and case apart from order in %s", (locale) => {
    const given = [null, "Banana", "", "apple", "Ärger", "banana", null];
    // The two bananas keep their list order in both directions.
    expect(names(locale, "f1", given)).toEqual(["apple", "Ärger", "Banana", "banana", null, "", null]);
    expect(names(locale, "f1", given, true)).toEqual(["Banana", "banana", "Ärger", "apple", null, "", null]);
  });

  it("makes each locale's collation once", () => {
    expect(textCollator("lt")).toBe(textCollator("lt"));
    expect(textCollator("de")).not.toBe(textCollator("lt"));
    expect(textCollator()).toBe(textCollator());
  });
});
