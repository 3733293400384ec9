// The Clients page: every client as a table, with a search over all fields,
// per-column filters, sorting, pages of 50 and deletion of a selection.
//
// This component holds the page's state (search, filters, sorting, the
// selection, whether the filter row is open) and composes its parts: the
// rows from `useClientRows`, the table model from `useClientTable`, the
// toolbar, the selection's bar, the table and the pager.
//
// The rows are rendered with the typed character, in the same frame: a
// deferred search added a frame and, yielding under load, doubled the p90 of
// a keystroke to the painted rows, while a keystroke's script is ~10 ms.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { RowSelectionState, SortingState } from "@tanstack/react-table";
import { Plus, Users } from "lucide-react";
import { Button, EmptyState, LoadingState, Status } from "../../components";
import type { FormTarget } from "../../components/ClientDialog";
import { activeFilterCount, type ColumnFilters } from "../../lib/filters";
import { readPref, writePref } from "../../lib/prefs";
import type { Client, Field } from "../../lib/types";
import { ClientTable, useClientTable } from "./ClientTable";
import { ClientToolbar } from "./ClientToolbar";
import { Pager } from "./Pager";
import { SelectionBar, useBulkDelete } from "./SelectionBar";
import { listColumns } from "./columns";
import { kPageSize, useClientRows } from "./useClientRows";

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
  const [search, setSearch] = useState("");
  const [filters, setFilters] = useState<ColumnFilters>({});
  const [sorting, setSorting] = useState<SortingState>([]);
  const [rowSelection, setRowSelection] = useState<RowSelectionState>({});
  const [filtersOpen, setFiltersOpen] = useState(() => readPref("filtersOpen") === "1");

  const columns = useMemo(() => listColumns(fields), [fields]);
  const columnsById = useMemo(() => new Map(columns.map((c) => [c.key, c])), [columns]);
  const list = useClientRows({ fields, clients, columnsById, search, filters, sorting });
  const { rows } = list;
  const table = useClientTable({
    columns,
    pageRows: list.pageRows,
    sorting,
    onSortingChange: setSorting,
    rowSelection,
    onRowSelectionChange: setRowSelection,
  });
  const scrollRef = useRef<HTMLDivElement>(null);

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
  const { deleting, deleteClients } = useBulkDelete((ids) => {
    onDeleted(ids);
    setRowSelection({});
  });

  const newClient = () => openForm({ kind: "new", values: {} });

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

  return (
    // Its own compositing layer: a keystroke then repaints the list alone, not
    // the window's blurred background picture under it (costly to redraw).
    <div className="flex h-full min-h-0 flex-col gap-4 p-6 will-change-transform">
      {header}

      <ClientToolbar
        search={search}
        onSearch={changeSearch}
        filtersOpen={filtersOpen}
        filterCount={activeFilterCount(filters)}
        onToggleFilters={toggleFilters}
        onClearAll={clearAll}
        table={scrollRef}
      />

      {selectedCount > 0 && (
        <SelectionBar
          count={selectedCount}
          matching={rows.length}
          deleting={deleting}
          onSelectAll={selectAllMatching}
          onClear={clearSelection}
          onDelete={() => void deleteClients(selectedIds)}
        />
      )}

      <ClientTable
        table={table}
        fields={fields}
        clients={clients}
        columns={columns}
        columnsById={columnsById}
        scrollRef={scrollRef}
        filtersOpen={filtersOpen}
        filters={filters}
        onFilterChange={changeFilter}
        allSelected={allSelected}
        someSelected={selectedCount > 0 && !allSelected}
        onSelectAll={(checked) => (checked ? selectAllMatching() : clearSelection())}
        onOpen={openClient}
        onToggle={toggleRow}
        onVisitDone={visitDone}
        noMatch={
          rows.length === 0 && (
            <p className="px-6 py-10 text-center text-sm text-zinc-500">
              No clients match your search and filters.{" "}
              <button type="button" className="text-indigo-700 underline hover:text-indigo-900" onClick={clearAll}>
                Clear all
              </button>
            </p>
          )
        }
      />

      {list.pageCount > 1 && <Pager pageIndex={list.pageIndex} pageSize={kPageSize} total={rows.length} onPage={list.setPageIndex} />}
    </div>
  );
}
