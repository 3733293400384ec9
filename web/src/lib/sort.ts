// Sorting of the client list. The table library's own sort negates its
// comparator for a descending column, so "missing last" has to be patched in
// afterwards and no longer forms a consistent order. This comparator is total
// and stable by construction:
//   1. a missing value sorts after any present one, in either direction;
//   2. two present values compare by the column's kind, reversed when descending;
//   3. ties (two missing values included) fall to the next sort entry;
//   4. what is still tied keeps its place in the list.
import { isEmptyValue } from "./filters";
import type { Client, Field, FieldValue } from "./types";

/** One entry of a (multi-column) sort, the table library's shape. */
export interface SortEntry {
  id: string;
  desc: boolean;
}

const kTextKinds: ReadonlySet<Field["kind"]> = new Set(["text", "longtext", "email", "phone"]);

type SortKey = string | number | boolean | undefined;

/** The value a column compares by, or undefined when missing. */
export function sortKey(field: Field, value: FieldValue | undefined): SortKey {
  if (isEmptyValue(value)) return undefined;
  return kTextKinds.has(field.kind) ? String(value).toLowerCase() : value;
}

const kTypeRank = { boolean: 0, number: 1, string: 2 } as const;

/**
 * Plain comparison of two present keys: numbers numerically, texts by UTF-16
 * code unit, false before true. Keys of different types (a column whose
 * stored values changed type) order by type, so the order stays total.
 */
export function compareKeys(a: string | number | boolean, b: string | number | boolean): number {
  if (typeof a !== typeof b) {
    return kTypeRank[typeof a as keyof typeof kTypeRank] - kTypeRank[typeof b as keyof typeof kTypeRank];
  }
  return a < b ? -1 : a > b ? 1 : 0;
}

const collators = new Map<string, Intl.Collator>();

/**
 * The collation that texts sort by: the web view's own locale's unless one
 * is named, so that Š sorts with S in Lithuanian and Ä with A in German.
 * Made once per locale; creating one costs far more than comparing with it.
 */
export function textCollator(locale?: string): Intl.Collator {
  const key = locale ?? "";
  let collator = collators.get(key);
  if (!collator) {
    collator = new Intl.Collator(locale);
    collators.set(key, collator);
  }
  return collator;
}

/**
 * The sort order of `clients`: the i-th client of the sorted list is
 * `clients[order[i]]`. Undefined for an empty sort, which keeps the list
 * order. `columns` maps a column id to its field; entries for unknown columns
 * are ignored. Text, long-text, email and phone columns compare by `collator`.
 */
export function sortOrder(
  clients: readonly Client[],
  sorting: readonly SortEntry[],
  columns: ReadonlyMap<string, Field>,
  collator: Intl.Collator = textCollator(),
): Int32Array | undefined {
  // Text keys are in lower case already, so the collation's own case order
  // never decides and texts that differ only in case keep the list order.
  const collate = collator.compare;
  const entries = sorting.flatMap((entry) => {
    const field = columns.get(entry.id);
    if (!field) return [];
    const compare = kTextKinds.has(field.kind) ? (collate as typeof compareKeys) : compareKeys;
    return [{ field, desc: entry.desc, compare }];
  });
  if (entries.length === 0) return undefined;
  // Keys are computed once per client, not once per comparison.
  const rows = clients.map((client, position) => ({
    position,
    keys: entries.map(({ field }) => sortKey(field, client[field.key])),
  }));
  rows.sort((x, y) => {
    for (let i = 0; i < entries.length; i++) {
      const a = x.keys[i];
      const b = y.keys[i];
      if (a === undefined || b === undefined) {
        if (a !== b) return a === undefined ? 1 : -1;
        continue;
      }
      const order = entries[i].compare(a, b);
      if (order !== 0) return entries[i].desc ? -order : order;
    }
    return x.position - y.position;
  });
  return Int32Array.from(rows, (row) => row.position);
}

/** The clients in sort order (`sortOrder`); an empty sort keeps the list order. */
export function sortClients(
  clients: readonly Client[],
  sorting: readonly SortEntry[],
  columns: ReadonlyMap<string, Field>,
  collator: Intl.Collator = textCollator(),
): Client[] {
  const order = sortOrder(clients, sorting, columns, collator);
  return order ? Array.from(order, (at) => clients[at]) : clients.slice();
}
