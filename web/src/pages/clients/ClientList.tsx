// The Clients page: every client as a table, with a search over all fields,
// per-column filters, sorting, pages of 50 and deletion of a selection.
//
// The list can hold tens of thousands of clients and the search runs on every
// keystroke, so the data flows through memoised steps, each recomputed only
// when its own inputs change:
//   clients, fields, formats  ->  search index (one text per client)
//   clients + sorting         ->  the whole list in sort order
//   + search, column filters  ->  the matching rows, still in sort order
//   + page                    ->  the 50 rows the table model sees and draws
// The table model keeps the state (sorting with its click cycle, selection,
// page); the steps above do the work, with our own stable comparator.
//
// The rows are rendered with the typed character, in the same frame: a
// deferred search added a frame and, yielding under load, doubled the p90 of
// a keystroke to the painted rows, while a keystroke's script is ~10 ms.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { ChangeEvent, KeyboardEvent, MouseEvent } from "react";
import {
  getCoreRowModel,
  useReactTable,
  type ColumnDef,
  type Header,
  type PaginationState,
  type RowSelectionState,
  type SortingState,
} from "@tanstack/react-table";
import { ArrowDown, ArrowUp, ChevronLeft, ChevronRight, Plus, Search, SlidersHorizontal, Trash2, Users, X } from "lucide-react";
import { Button, EmptyState, Input, LoadingState, Status, cx } from "../../components";
import { SkipPast } from "../../components/SkipPast";
import { revealBesideSticky } from "../../components/tableKeys";
import type { FormTarget } from "../../components/ClientDialog";
import { api, errorText } from "../../lib/api";
import { bridge } from "../../lib/bridge";
import {
  activeFilterCount,
  buildSearchIndex,
  orderedClients,
  refineClients,
  type ColumnFilters,
  type FilterResult,
} from "../../lib/filters";
import { clientDisplayName, formatFieldValue, nextVisitColumn, toIsoDate, useFormatPrefs } from "../../lib/format";
import { readPref, writePref } from "../../lib/prefs";
import { sortOrder } from "../../lib/sort";
import type { Client, Field } from "../../lib/types";
import { ColumnFilter } from "./ColumnFilter";
import { ListCell } from "./ListCell";
import { canvasMeasure, columnWidths, kSelectColumnPx } from "./columnWidths";
import { listColumns } from "./columns";

export const kPageSize = 50;
const kSelectId = "_select";

export interface ClientListProps {
  fields: Field[];
  clients: Client[];
  /** False until the shell's first load has answered: no clients yet is not none. */
  loaded: boolean;
  openForm: (target: FormTarget) => void;
  onVisitDone: (client: Client) => void;
  onDeleted: (ids: number[]) => void;
}

/** Keeps a callback's identity fixed while calling its latest version. */
function useStableCallback<A extends unknown[]>(fn: (...args: A) => void): (...args: A) => void {
  const ref = useRef(fn);
  useEffect(() => {
    ref.current = fn;
  });
  return useCallback((...args: A) => ref.current(...args), []);
}

function isEmptySelection(selection: RowSelectionState): boolean {
  for (const _ in selection) return false;
  return true;
}

export function ClientList({ fields, clients, loaded, openForm, onVisitDone, onDeleted }: ClientListProps) {
  const formats = useFormatPrefs();
  const [search, setSearch] = useState("");
  const [filters, setFilters] = useState<ColumnFilters>({});
  const [sorting, setSorting] = useState<SortingState>([]);
  const [rowSelection, setRowSelection] = useState<RowSelectionState>({});
  const [pagination, setPagination] = useState<PaginationState>({ pageIndex: 0, pageSize: kPageSize });
  const [filtersOpen, setFiltersOpen] = useState(() => readPref("filtersOpen") === "1");
  const [deleting, setDeleting] = useState(false);

  const columns = useMemo(() => listColumns(fields), [fields]);
  const columnsById = useMemo(() => new Map(columns.map((c) => [c.key, c])), [columns]);
  const measure = useMemo(canvasMeasure, []);
  // From the whole list, so searching and paging leave the columns where they are.
  const widths = useMemo(
    () => columnWidths(columns, clients, measure, { filters: filtersOpen, today: toIsoDate(new Date()) }),
    [columns, clients, measure, filtersOpen, formats],
  );
  const scrollRef = useRef<HTMLDivElement>(null);
  const filterRowRef = useRef<HTMLTableRowElement>(null);
  // A filter still set when the filter row opens comes into view, so it
  // can't stay off to the side unseen. Only at opening: afterwards the user scrolls.
  useEffect(() => {
    const at = filtersOpen ? columns.findIndex((c) => (filters[c.key] ?? "") !== "") : -1;
    const box = scrollRef.current;
    const cell = filterRowRef.current?.children[at + 1];
    if (at < 1 || !box || !(cell instanceof HTMLElement)) return;
    const stuck = kSelectColumnPx + widths[0]; // the sticky columns cover this much
    const seen = cell.offsetLeft >= box.scrollLeft + stuck && cell.offsetLeft + cell.offsetWidth <= box.scrollLeft + box.clientWidth;
    if (!seen) box.scrollLeft = cell.offsetLeft - stuck;
  }, [filtersOpen]);
  // Display texts follow the date and time formats, so a change of format rebuilds the index.
  const index = useMemo(() => buildSearchIndex(fields, clients), [fields, clients, formats]);
  // Sorting the whole list and then filtering gives the same rows as the other
  // way round (the order is total and stable), and keeps sorting off keystrokes.
  // The order is kept apart from the index, so a change of format sorts nothing again.
  const order = useMemo(() => sortOrder(clients, sorting, columnsById), [clients, sorting, columnsById]);
  const sorted = useMemo(() => orderedClients(index, order), [index, order]);
  const lastFilter = useRef<FilterResult | undefined>(undefined);
  const rows = useMemo(() => {
    const result = refineClients(lastFilter.current, sorted, index, search, filters, columnsById);
    lastFilter.current = result;
    return result.clients;
  }, [sorted, index, search, filters, columnsById]);

  // Any change of the data, a filter or the sort returns to the first page.
  const [pagedRows, setPagedRows] = useState(rows);
  if (pagedRows !== rows) {
    setPagedRows(rows);
    if (pagination.pageIndex !== 0) setPagination({ ...pagination, pageIndex: 0 });
  }
  const pageIndex = pagedRows === rows ? pagination.pageIndex : 0;
  const pageRows = useMemo(
    () => rows.slice(pageIndex * kPageSize, (pageIndex + 1) * kPageSize),
    [rows, pageIndex],
  );

  const columnDefs = useMemo<ColumnDef<Client>[]>(
    () => [
      { id: kSelectId, enableSorting: false },
      ...columns.map((f): ColumnDef<Client> => ({ id: f.key, accessorFn: (c) => c[f.key] })),
    ],
    [columns],
  );

  const table = useReactTable({
    data: pageRows,
    columns: columnDefs,
    state: { sorting, rowSelection, pagination: { pageIndex, pageSize: kPageSize } },
    onSortingChange: setSorting,
    onRowSelectionChange: setRowSelection,
    onPaginationChange: setPagination,
    getRowId: (c) => String(c.id),
    getCoreRowModel: getCoreRowModel(),
    manualSorting: true,
    manualFiltering: true,
    manualPagination: true,
    rowCount: rows.length,
    sortDescFirst: false,
  });

  // Only clients that exist and pass the search and filters count as selected.
  const selectedIds = useMemo(
    () => (isEmptySelection(rowSelection) ? [] : rows.filter((c) => rowSelection[String(c.id)]).map((c) => c.id)),
    [rows, rowSelection],
  );
  const selectedCount = selectedIds.length;
  const allSelected = selectedCount > 0 && selectedCount === rows.length;

  const clearSelection = () => setRowSelection((s) => (Object.keys(s).length === 0 ? s : {}));
  const selectAllMatching = () => setRowSelection(Object.fromEntries(rows.map((c) => [String(c.id), true])));
  const changeSearch = (value: string) => {
    setSearch(value);
    clearSelection();
  };
  const changeFilter = (id: string, value: string) => {
    setFilters((f) => ({ ...f, [id]: value }));
    clearSelection();
  };
  const clearAll = () => {
    setSearch("");
    setFilters({});
    clearSelection();
  };
  const toggleFilters = () => {
    const open = !filtersOpen;
    setFiltersOpen(open);
    writePref("filtersOpen", open ? "1" : "0");
  };

  const openClient = useStableCallback((client: Client) => openForm({ kind: "edit", client }));
  const visitDone = useStableCallback(onVisitDone);
  const toggleRow = useCallback((id: number, checked: boolean) => {
    setRowSelection((s) => {
      const next = { ...s };
      if (checked) next[String(id)] = true;
      else delete next[String(id)];
      return next;
    });
  }, []);

  const deleteSelected = async () => {
    const ids = selectedIds;
    const n = ids.length;
    if (n === 0 || deleting) return;
    const ok = await bridge().confirm(`Delete ${n} client${n === 1 ? "" : "s"}? This can't be undone.`, {
      title: "Delete clients",
      kind: "warning",
      okLabel: `Delete ${n}`,
      cancelLabel: "No",
    });
    if (!ok) return;
    setDeleting(true);
    try {
      await api.deleteClients(ids);
      onDeleted(ids);
      setRowSelection({});
    } catch (failure) {
      await bridge().message(errorText(failure), { title: "Couldn't delete clients", kind: "error" });
    } finally {
      setDeleting(false);
    }
  };

  const newClient = () => openForm({ kind: "new", values: {} });
  const searching = search !== "" || activeFilterCount(filters) > 0;
  const filterCount = activeFilterCount(filters);

  const header = (
    <div className="flex items-start justify-between gap-4">
      <div>
        <h1 className="text-xl font-semibold text-zinc-900">Clients</h1>
        {/* A status, so that a search's or filter's count is said as it changes. */}
        <Status
          className="text-sm text-zinc-500"
          text={!loaded ? "Loading…" : rows.length === clients.length ? `${clients.length} total` : `${rows.length} of ${clients.length}`}
        />
      </div>
      <Button variant="primary" icon={Plus} onClick={newClient}>
        New client
      </Button>
    </div>
  );

  if (clients.length === 0) {
    // The header stays; the empty state takes the place of the toolbar and table.
    return (
      <div className="h-full overflow-auto p-6">
        {header}
        <div className="mt-6 rounded-xl border border-zinc-200 bg-surface">
          {loaded ? (
            <EmptyState
              icon={Users}
              title="Add your first client"
              text="Clients you add are stored encrypted on this computer."
              action={
                <Button variant="primary" icon={Plus} onClick={newClient}>
                  New client
                </Button>
              }
            />
          ) : (
            <LoadingState />
          )}
        </div>
      </div>
    );
  }

  const headerCells = table.getHeaderGroups()[0].headers;
  const tablePx = widths.reduce((sum, w) => sum + w, kSelectColumnPx);
  const pageCount = Math.ceil(rows.length / kPageSize);
  const first = pageIndex * kPageSize + 1;
  const last = Math.min(rows.length, (pageIndex + 1) * kPageSize);

  return (
    // Its own compositing layer: a keystroke then repaints the list alone, not
    // the window's blurred background picture under it (costly to redraw).
    <div className="flex h-full min-h-0 flex-col gap-4 p-6 will-change-transform">
      {header}

      <div className="relative flex flex-wrap items-center gap-2">
        {/* Named by a label of its own, which also gives the box's frame a text:
            a screen reader asks the text of a control's parent for a label, and
            the web view fails on the text of a frame that holds the box alone. */}
        <div className="relative w-full max-w-md">
          <label htmlFor="client-search" className="sr-only">
            Search clients
          </label>
          <Search className="pointer-events-none absolute left-2.5 top-1/2 h-4 w-4 -translate-y-1/2 text-zinc-400" aria-hidden="true" />
          <Input
            id="client-search"
            placeholder="Search all fields: name, phone, car, notes…"
            value={search}
            onChange={(e: ChangeEvent<HTMLInputElement>) => changeSearch(e.target.value)}
            className="pl-8 pr-8"
          />
          {search !== "" && (
            <button
              type="button"
              aria-label="Clear search"
              title="Clear search"
              onClick={() => changeSearch("")}
              className="absolute right-1.5 top-1/2 flex h-6 w-6 -translate-y-1/2 items-center justify-center rounded text-zinc-500 hover:bg-zinc-100 hover:text-zinc-900"
            >
              <X className="h-3.5 w-3.5" aria-hidden="true" />
            </button>
          )}
        </div>
        <Button
          icon={SlidersHorizontal}
          aria-expanded={filtersOpen}
          on={filtersOpen || filterCount > 0}
          onClick={toggleFilters}
        >
          Advanced filters
          {filterCount > 0 && (
            <span className="rounded-full bg-primary px-1.5 text-xs leading-5 text-white">{filterCount}</span>
          )}
        </Button>
        {searching && (
          <Button variant="ghost" onClick={clearAll}>
            Clear all
          </Button>
        )}
        <SkipPast region={scrollRef} label="Skip table" className="right-0 top-1/2 -translate-y-1/2" />
      </div>

      {selectedCount > 0 && (
        <div className="flex flex-wrap items-center gap-3 rounded-lg border border-indigo-200 bg-indigo-50 px-3 py-2 text-sm">
          <Status className="font-medium text-indigo-900" text={`${selectedCount} selected`} />
          {!allSelected && (
            <button type="button" className="text-indigo-700 underline hover:text-indigo-900" onClick={selectAllMatching}>
              Select all {rows.length}
            </button>
          )}
          <button type="button" className="text-indigo-700 underline hover:text-indigo-900" onClick={clearSelection}>
            Clear selection
          </button>
          <Button variant="danger" size="sm" icon={Trash2} className="ml-auto" disabled={deleting} onClick={deleteSelected}>
            {deleting ? "Deleting…" : "Delete"}
          </Button>
        </div>
      )}

      {/* Positioned, so the hidden texts of cells scrolled out of view stay inside it
          instead of widening the page. */}
      <div
        ref={scrollRef}
        onFocus={(e) => {
          const box = e.currentTarget;
          const target = e.target as HTMLElement;
          // After the web view's own scroll to the control, which ignores the sticky parts.
          requestAnimationFrame(() => revealBesideSticky(box, target));
        }}
        className="page-scrollbars relative min-h-0 flex-1 overflow-auto rounded-xl border border-zinc-200 bg-surface"
      >
        <table
          aria-label="Clients"
          className="table-fixed border-separate border-spacing-0 text-sm"
          style={{ width: `max(100%, ${tablePx}px)` }}
        >
          <colgroup>
            <col style={{ width: `${kSelectColumnPx}px` }} />
            {widths.map((w, i) => (
              <col key={columns[i].key} style={{ width: `${w}px` }} />
            ))}
          </colgroup>
          <thead className="sticky top-0 z-10 bg-surface">
            <tr>
              {headerCells.map((cell, i) =>
                cell.id === kSelectId ? (
                  <th key={cell.id} className={cx("border-b border-zinc-200 bg-surface px-3 py-2 text-left", kStickySelect)}>
                    <SelectAllBox
                      all={allSelected}
                      some={selectedCount > 0 && !allSelected}
                      onChange={(checked) => (checked ? selectAllMatching() : clearSelection())}
                    />
                  </th>
                ) : (
                  <SortHeader key={cell.id} header={cell} field={columnsById.get(cell.id)!} sticky={i === 1} />
                ),
              )}
            </tr>
            {filtersOpen && (
              <tr ref={filterRowRef}>
                <th className={cx("border-b border-zinc-200 bg-zinc-50 px-3 py-2", kStickySelect)} />
                {columns.map((field, i) => (
                  <th
                    key={field.key}
                    className={cx("border-b border-zinc-200 bg-zinc-50 px-2 py-2 text-left font-normal", i === 0 && kStickyName)}
                  >
                    <ColumnFilter
                      field={field}
                      value={filters[field.key] ?? ""}
                      onChange={(value) => changeFilter(field.key, value)}
                    />
                  </th>
                ))}
              </tr>
            )}
          </thead>
          <tbody>
            {table.getRowModel().rows.map((row) => (
              // Keyed by client: a row's controls belong to one client for
              // their life, so what a screen reader announced (it keeps a
              // name it once read) is what a key acts on, and a closed dialog
              // gives the focus back to its own client's control.
              <ClientRow
                key={row.id}
                client={row.original}
                columns={columns}
                fields={fields}
                selected={row.getIsSelected()}
                formats={formats}
                onOpen={openClient}
                onToggle={toggleRow}
                onVisitDone={visitDone}
              />
            ))}
          </tbody>
        </table>
        {rows.length === 0 && (
          <p className="px-6 py-10 text-center text-sm text-zinc-500">
            No clients match your search and filters.{" "}
            <button type="button" className="text-indigo-700 underline hover:text-indigo-900" onClick={clearAll}>
              Clear all
            </button>
          </p>
        )}
      </div>

      {pageCount > 1 && (
        <div className="flex items-center justify-end gap-2 text-sm text-zinc-600">
          <Status text={`${first}–${last} of ${rows.length}`} />
          <Button
            size="icon"
            variant="secondary"
            aria-label="Previous page"
            title="Previous page"
            disabled={!table.getCanPreviousPage()}
            onClick={() => table.previousPage()}
          >
            <ChevronLeft className="h-4 w-4" aria-hidden="true" />
          </Button>
          <Button
            size="icon"
            variant="secondary"
            aria-label="Next page"
            title="Next page"
            disabled={!table.getCanNextPage()}
            onClick={() => table.nextPage()}
          >
            <ChevronRight className="h-4 w-4" aria-hidden="true" />
          </Button>
        </div>
      )}
    </div>
  );
}

function SelectAllBox({ all, some, onChange }: { all: boolean; some: boolean; onChange: (checked: boolean) => void }) {
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (ref.current) ref.current.indeterminate = some;
  }, [some]);
  return (
    <input
      ref={ref}
      type="checkbox"
      aria-label="Select all matching clients"
      className="h-4 w-4 accent-indigo-600"
      checked={all}
      onChange={(e) => onChange(e.target.checked)}
    />
  );
}

// The selection and name columns stay in view while the table scrolls
// sideways, so every row can be told apart; their cells need a ground of their
// own to hide what passes under them.
const kStickySelect = "sticky left-0 z-[1]";
const kStickyName = "sticky left-10 z-[1] border-r border-zinc-200";

function SortHeader({ header, field, sticky }: { header: Header<Client, unknown>; field: Field; sticky: boolean }) {
  const sorted = header.column.getIsSorted();
  return (
    <th
      aria-sort={sorted === "asc" ? "ascending" : sorted === "desc" ? "descending" : "none"}
      className={cx(
        "truncate border-b border-zinc-200 bg-surface px-3 py-2 text-left font-medium text-zinc-600",
        sticky && kStickyName,
      )}
      title={field.label}
    >
      {/* The button says the order it shows (a screen reader reads only the
          focused control's name); a new order is a new button, whose name is
          read afresh, and the focus moves on to it by its focus key. */}
      <button
        key={sorted || "none"}
        type="button"
        data-focus-key={`sort-${field.key}`}
        onClick={header.column.getToggleSortingHandler()}
        className="inline-flex max-w-full items-center gap-1 rounded hover:text-zinc-900"
      >
        <span className="truncate">{field.label}</span>
        {sorted === "asc" && <ArrowUp className="h-3.5 w-3.5" aria-hidden="true" />}
        {sorted === "desc" && <ArrowDown className="h-3.5 w-3.5" aria-hidden="true" />}
        {sorted && <span className="sr-only">{sorted === "asc" ? ", sorted ascending" : ", sorted descending"}</span>}
      </button>
    </th>
  );
}

interface ClientRowProps {
  client: Client;
  columns: Field[];
  fields: Field[];
  selected: boolean;
  /** Only to redraw the row when the date or time format changes. */
  formats: unknown;
  onOpen: (client: Client) => void;
  onToggle: (id: number, checked: boolean) => void;
  onVisitDone: (client: Client) => void;
}

const ClientRow = memo(function ClientRow({
  client,
  columns,
  fields,
  selected,
  onOpen,
  onToggle,
  onVisitDone,
}: ClientRowProps) {
  const name = clientDisplayName(fields, client);
  const stop = (e: MouseEvent | KeyboardEvent) => e.stopPropagation();
  // Each cell carries the row's ground, so the sticky ones cover what scrolls under them.
  const ground = selected ? "bg-indigo-50" : "bg-surface group-hover:bg-zinc-50";
  return (
    <tr onClick={() => onOpen(client)} className="group h-10 cursor-pointer">
      <td className={cx("border-b border-zinc-100 px-3 py-1.5", ground, kStickySelect)} onClick={stop}>
        <input
          // A new name is a new control: a screen reader reads it afresh.
          key={name}
          type="checkbox"
          aria-label={`Select ${name}`}
          className="h-4 w-4 accent-indigo-600"
          checked={selected}
          onChange={(e) => onToggle(client.id, e.target.checked)}
        />
      </td>
      {columns.map((field, i) => {
        const cell = <ListCell field={field} client={client} fields={fields} onVisitDone={onVisitDone} />;
        return (
          <td
            key={field.key}
            title={formatFieldValue(field, client[field.key]) || undefined}
            className={cx("truncate border-b border-zinc-100 px-3 py-1.5 text-zinc-800", ground, i === 0 && kStickyName)}
          >
            {i === 0 && field.key !== nextVisitColumn.key ? (
              <button
                key={name}
                type="button"
                aria-label={`Open ${name}`}
                className="max-w-full truncate text-left font-medium hover:underline"
                onClick={(e) => {
                  e.stopPropagation();
                  onOpen(client);
                }}
              >
                {cell}
              </button>
            ) : (
              cell
            )}
          </td>
        );
      })}
    </tr>
  );
});
