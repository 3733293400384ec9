// Search and per-column filters of the client list. Pure functions: the page
// keeps the filter texts, these decide which clients pass.
//
// The search runs on every keystroke over the whole list (up to a hundred
// thousand clients), so each client's searchable text is built once per change
// of the list, the fields or the display formats (`buildSearchIndex`), and a
// keystroke costs one substring test per client. The texts are kept by the
// client's position in the list, and every list the filtering walks (the
// sorted list, an earlier result) carries its clients' positions: a keystroke
// looks each text up by number, not by hashing the client, which cost more
// than the substring tests themselves at that size. The sorted list gets them
// from the sort's order (`orderedClients`), so not even the first keystroke
// after a change of the list or the sort hashes a client.
import { formatFieldValue, parseStoredDate, toIsoDate } from "./format";
import type { Client, Field, FieldValue } from "./types";

/** The filter value that selects clients without a value. */
export const emptyMarker = "__empty__";

/** Date filter choices, in the order of the drop-down. */
export const dateFilterOptions = [
  { value: "past", label: "Past" },
  { value: "today", label: "Today" },
  { value: "next7", label: "Next 7 days" },
  { value: "thisMonth", label: "This month" },
  { value: "future", label: "Upcoming" },
] as const;

/** Missing (absent or null) or the empty text. */
export function isEmptyValue(value: FieldValue | undefined): value is "" | null | undefined {
  return value === undefined || value === null || value === "";
}

// Between the parts of a client's search text: a typed search never holds it,
// so no match can span two values.
const kSeparator = "\u0000";

function valueText(value: string | number | boolean): string {
  return typeof value === "string" ? value : String(value);
}

/**
 * The lower-case text a search looks in: every active field's stored text and
 * display text (a date as stored and as shown, yes/no as "true" and "Yes").
 * Each part is lower-cased alone, as the search compares value by value.
 */
export function searchText(fields: readonly Field[], client: Client): string {
  const parts: string[] = [];
  for (const field of fields) {
    const value = client[field.key];
    if (isEmptyValue(value)) continue;
    const stored = valueText(value).toLowerCase();
    parts.push(stored);
    const shown = formatFieldValue(field, value).toLowerCase();
    if (shown !== stored) parts.push(shown);
  }
  return parts.join(kSeparator);
}

/** Search texts of one list of clients, built once per list change. */
export interface SearchIndex {
  /** The list the index was made from. */
  readonly source: readonly Client[];
  /** Each client's position in `texts` (its first place in `source`). */
  readonly position: ReadonlyMap<Client, number>;
  /** The position in `texts` of each entry of `source`. */
  readonly sourceAt: Int32Array;
  /** The search text of the client at each position. */
  readonly texts: readonly string[];
}

export function buildSearchIndex(fields: readonly Field[], clients: readonly Client[]): SearchIndex {
  const position = new Map<Client, number>();
  const sourceAt = new Int32Array(clients.length);
  const texts: string[] = [];
  clients.forEach((client, i) => {
    const known = position.get(client);
    if (known !== undefined) {
      sourceAt[i] = known; // the same client twice: one text
      return;
    }
    position.set(client, texts.length);
    sourceAt[i] = texts.length;
    texts.push(searchText(fields, client));
  });
  return { source: clients, position, sourceAt, texts };
}

// The index positions of a list's clients (-1: not in the index), by list and
// index; a filtering's result gets its own as it is made.
const listPositions = new WeakMap<readonly Client[], { index: SearchIndex; at: Int32Array }>();

function positionsOf(list: readonly Client[], index: SearchIndex): Int32Array {
  if (list === index.source) return index.sourceAt;
  const known = listPositions.get(list);
  if (known && known.index === index) return known.at;
  const at = new Int32Array(list.length);
  for (let i = 0; i < list.length; i++) at[i] = index.position.get(list[i]) ?? -1;
  listPositions.set(list, { index, at });
  return at;
}

/**
 * The index's own list in `order` (the i-th client is `source[order[i]]`;
 * none keeps the list order), carrying its clients' positions, so that
 * filtering it looks up no client.
 */
export function orderedClients(index: SearchIndex, order?: ArrayLike<number>): Client[] {
  return pickClients(index.source, index.sourceAt, index, order);
}

// The clients of `list` at `places` (none: all of them, in a copy), registered
// with their index positions (`at` gives those of `list`).
function pickClients(
  list: readonly Client[],
  at: Int32Array,
  index: SearchIndex,
  places?: ArrayLike<number>,
): Client[] {
  if (!places) {
    const all = list.slice();
    listPositions.set(all, { index, at });
    return all;
  }
  const out: Client[] = new Array(places.length);
  const outAt = new Int32Array(places.length);
  for (let k = 0; k < places.length; k++) {
    out[k] = list[places[k]];
    outAt[k] = at[places[k]];
  }
  listPositions.set(out, { index, at: outAt });
  return out;
}

/** The typed search as it is compared: trimmed and in lower case. */
export function normaliseSearch(search: string): string {
  return search.trim().toLowerCase();
}

/** `query` is a normalised search; the empty one matches every client. */
export function matchSearch(text: string, query: string): boolean {
  // indexOf, not includes: the page's engine runs it two to three times faster.
  return query === "" || text.indexOf(query) !== -1;
}

function parseNumber(text: string): number {
  return Number.parseFloat(text);
}

/**
 * Reads `filter` as a numeric condition on `value`: a range ("1-10", "1..10",
 * "-5--1", both ends included) or a comparison (">=10", "<3", "=2", "7").
 * Gives undefined when the filter is no numeric condition.
 */
export function matchNumberFilter(value: number, filter: string): boolean | undefined {
  const text = filter.replace(/\s+/g, "").replace(",", ".");
  const range = /^(-?[\d.]+)(?:-|\.\.)(-?[\d.]+)$/.exec(text);
  if (range) {
    return value >= parseNumber(range[1]) && value <= parseNumber(range[2]);
  }
  const comparison = /^(>=|<=|>|<|=)?(-?[\d.]+)$/.exec(text);
  if (!comparison) return undefined;
  const bound = parseNumber(comparison[2]);
  switch (comparison[1]) {
    case ">=":
      return value >= bound;
    case "<=":
      return value <= bound;
    case ">":
      return value > bound;
    case "<":
      return value < bound;
    default:
      return value === bound;
  }
}

function addDays(date: Date, days: number): Date {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() + days);
}

/** `value` is a non-empty stored date or date-time; `now` the current moment. */
export function matchDateFilter(
  kind: Field["kind"],
  value: string,
  filter: string,
  now: Date = new Date(),
): boolean {
  const today = toIsoDate(now);
  const date = value.slice(0, 10);
  const timed = kind === "datetime" && value.length > 10;
  switch (filter) {
    case "past":
      return timed ? parseStoredDate(value).getTime() < now.getTime() : date < today;
    case "today":
      return date === today;
    case "next7":
      return date >= today && date <= toIsoDate(addDays(now, 7));
    case "thisMonth":
      return date.slice(0, 7) === today.slice(0, 7);
    case "future":
      return timed ? parseStoredDate(value).getTime() >= now.getTime() : date >= today;
    default:
      return false;
  }
}

function keepPhoneChars(text: string): string {
  return text.replace(/[^\d+]/g, "");
}

/** Whether one client's value for `field` passes the column's filter text. */
export function matchColumnFilter(
  field: Field,
  value: FieldValue | undefined,
  filter: string,
  now: Date = new Date(),
): boolean {
  if (filter === "") return true;
  if (filter === emptyMarker) return isEmptyValue(value);
  switch (field.kind) {
    case "select":
      return !isEmptyValue(value) && valueText(value) === filter;
    case "boolean":
      return filter === "true" ? value === true : value !== true;
    case "date":
    case "datetime":
      return typeof value === "string" && value !== "" && matchDateFilter(field.kind, value, filter, now);
    case "number": {
      if (typeof value !== "number") return false;
      const numeric = matchNumberFilter(value, filter);
      return numeric ?? String(value).includes(filter.trim());
    }
    default: {
      if (isEmptyValue(value)) return false;
      const needle = filter.trim().toLowerCase();
      const text = valueText(value);
      if (field.kind === "phone" && /[\d+]/.test(needle)) {
        if (keepPhoneChars(text).includes(keepPhoneChars(needle))) return true;
      }
      return text.toLowerCase().includes(needle);
    }
  }
}

/** Column filter texts by column id; an empty text is no filter. */
export type ColumnFilters = Readonly<Record<string, string>>;

/** The number of columns whose filter holds a value. */
export function activeFilterCount(filters: ColumnFilters): number {
  return Object.values(filters).filter((value) => value !== "").length;
}

interface ActiveFilter {
  field: Field;
  filter: string;
}

function passesFilters(client: Client, active: readonly ActiveFilter[], now: Date): boolean {
  for (const { field, filter } of active) {
    if (!matchColumnFilter(field, client[field.key], filter, now)) return false;
  }
  return true;
}

// The places in `list` of the clients that pass, `at` giving each one's text.
// This runs over every client on each keystroke, so it is a plain loop and
// creates no closure: one over the loop's client made the engine allocate a
// scope per client, which cost more than the substring tests themselves.
function passingPlaces(
  list: readonly Client[],
  at: Int32Array,
  texts: readonly string[],
  query: string,
  active: readonly ActiveFilter[],
  now: Date,
): Int32Array {
  const places = new Int32Array(list.length);
  let count = 0;
  for (let i = 0; i < list.length; i++) {
    const p = at[i];
    if (query !== "" && !matchSearch(p < 0 ? "" : texts[p], query)) continue;
    if (active.length > 0 && !passesFilters(list[i], active, now)) continue;
    places[count++] = i;
  }
  return places.subarray(0, count);
}

/**
 * The clients that pass the search and every column filter, in list order.
 * `columns` maps a column id to its field (the visit columns included).
 */
export function filterClients(
  clients: readonly Client[],
  index: SearchIndex,
  search: string,
  filters: ColumnFilters,
  columns: ReadonlyMap<string, Field>,
  now: Date = new Date(),
): Client[] {
  const query = normaliseSearch(search);
  const active: ActiveFilter[] = [];
  for (const [id, filter] of Object.entries(filters)) {
    const field = columns.get(id);
    if (field && filter !== "") active.push({ field, filter });
  }
  const at = positionsOf(clients, index);
  const places =
    query === "" && active.length === 0 ? undefined : passingPlaces(clients, at, index.texts, query, active, now);
  // Every client passes (so do the first letters of many a search): a copy is
  // quicker, and it keeps the positions for the next search to start from.
  const everyone = !places || places.length === clients.length;
  return pickClients(clients, at, index, everyone ? undefined : places);
}

/** One filtering's result, kept so that a longer search can start from it. */
export interface FilterResult {
  clients: Client[];
  source: readonly Client[];
  index: SearchIndex;
  query: string;
  filters: ColumnFilters;
}

function hasDateFilter(filters: ColumnFilters, columns: ReadonlyMap<string, Field>): boolean {
  return Object.entries(filters).some(([id, filter]) => {
    const kind = columns.get(id)?.kind;
    return filter !== "" && filter !== emptyMarker && (kind === "date" || kind === "datetime");
  });
}

/**
 * `filterClients`, but while typing forward: a search that extends the
 * previous one can only match clients that matched before, so only those are
 * looked at again. Date filters depend on the clock and always start afresh.
 */
export function refineClients(
  previous: FilterResult | undefined,
  clients: readonly Client[],
  index: SearchIndex,
  search: string,
  filters: ColumnFilters,
  columns: ReadonlyMap<string, Field>,
  now: Date = new Date(),
): FilterResult {
  const query = normaliseSearch(search);
  const narrows =
    previous !== undefined &&
    previous.source === clients &&
    previous.index === index &&
    previous.filters === filters &&
    query.startsWith(previous.query) &&
    !hasDateFilter(filters, columns);
  const base = narrows ? previous.clients : clients;
  return { clients: filterClients(base, index, search, filters, columns, now), source: clients, index, query, filters };
}
