// The Clients page's rows: from every client to the 50 the table draws.
//
// The list can hold tens of thousands of clients and the search runs on every
// keystroke, so the data flows through memoised steps, each recomputed only
// when its own inputs change:
//   clients, fields, formats  ->  search index (one text per client)
//   clients + sorting         ->  the whole list in sort order
//   + search, column filters  ->  the matching rows, still in sort order
//   + page                    ->  the 50 rows the table model sees and draws
// The table model keeps the sorting's click cycle and the selection; these
// steps do the work, with our own stable comparator.
import { useMemo, useRef, useState } from "react";
import type { SortingState } from "@tanstack/react-table";
import { buildSearchIndex, orderedClients, refineClients, type ColumnFilters, type FilterResult } from "../../lib/filters";
import { useFormattedMemo } from "../../lib/format";
import { sortOrder } from "../../lib/sort";
import type { Client, Field } from "../../lib/types";

export const kPageSize = 50;

export interface ClientRowsInput {
  fields: Field[];
  clients: Client[];
  columnsById: ReadonlyMap<string, Field>;
  search: string;
  filters: ColumnFilters;
  sorting: SortingState;
}

export interface ClientRows {
  /** Every client that passes the search and the filters, in sort order. */
  rows: Client[];
  /** The rows of the page shown. */
  pageRows: Client[];
  pageIndex: number;
  pageCount: number;
  /** Shows another page of the same rows. */
  setPageIndex: (index: number) => void;
}

export function useClientRows({ fields, clients, columnsById, search, filters, sorting }: ClientRowsInput): ClientRows {
  // Display texts follow the date and time formats, so a change of format rebuilds the index.
  const index = useFormattedMemo(() => buildSearchIndex(fields, clients), [fields, clients]);
  // Sorting the whole list and then filtering gives the same rows as the other
  // way round (the order is total and stable), and keeps sorting off keystrokes.
  // The order is kept apart from the index, so a change of format sorts nothing again.
  const order = useMemo(() => sortOrder(clients, sorting, columnsById), [clients, sorting, columnsById]);
  const sorted = useMemo(() => orderedClients(index, order), [index, order]);
  // The last result lets a search typed forward look only at what matched before.
  const lastFilter = useRef<FilterResult | undefined>(undefined);
  const rows = useMemo(() => {
    const result = refineClients(lastFilter.current, sorted, index, search, filters, columnsById);
    lastFilter.current = result;
    return result.clients;
  }, [sorted, index, search, filters, columnsById]);

  // A page number belongs to the rows it was chosen in: any change of the
  // data, a filter, the search or the sort makes new rows, which start on the
  // first page.
  const [paged, setPaged] = useState<{ rows: Client[]; pageIndex: number }>({ rows, pageIndex: 0 });
  const pageIndex = paged.rows === rows ? paged.pageIndex : 0;
  const pageRows = useMemo(() => rows.slice(pageIndex * kPageSize, (pageIndex + 1) * kPageSize), [rows, pageIndex]);

  return {
    rows,
    pageRows,
    pageIndex,
    pageCount: Math.ceil(rows.length / kPageSize),
    setPageIndex: (next) => setPaged({ rows, pageIndex: next }),
  };
}
