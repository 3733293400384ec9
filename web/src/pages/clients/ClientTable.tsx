// The Clients page's table: one page of rows with their check boxes, the
// sort headers, the filter row, and the sticky columns that keep each row's
// name in view while the table scrolls sideways.
import { memo, useEffect, useMemo, useRef } from "react";
import type { KeyboardEvent, MouseEvent, ReactNode, RefObject } from "react";
import {
  getCoreRowModel,
  useReactTable,
  type ColumnDef,
  type Header,
  type OnChangeFn,
  type RowSelectionState,
  type SortingState,
  type Table,
} from "@tanstack/react-table";
import { ArrowDown, ArrowUp } from "lucide-react";
import { cx } from "../../components";
import { revealBesideSticky } from "../../components/tableKeys";
import type { ColumnFilters } from "../../lib/filters";
import {
  clientDisplayName,
  formatFieldValue,
  nextVisitColumn,
  toIsoDate,
  useFormatPrefs,
  useFormattedMemo,
} from "../../lib/format";
import type { Client, Field } from "../../lib/types";
import { ColumnFilter } from "./ColumnFilter";
import { ListCell } from "./ListCell";
import { canvasMeasure, columnWidths, kSelectColumnPx } from "./columnWidths";

const kSelectId = "_select";

export interface ClientTableModelInput {
  columns: Field[];
  /** The rows of the page shown, already sorted, filtered and cut to the page. */
  pageRows: Client[];
  sorting: SortingState;
  onSortingChange: OnChangeFn<SortingState>;
  rowSelection: RowSelectionState;
  onRowSelectionChange: OnChangeFn<RowSelectionState>;
}

/**
 * The table model over one page of rows. It keeps the sorting's click cycle
 * and which rows are checked; sorting, filtering and paging are done by the
 * row pipeline before it.
 */
export function useClientTable({
  columns,
  pageRows,
  sorting,
  onSortingChange,
  rowSelection,
  onRowSelectionChange,
}: ClientTableModelInput): Table<Client> {
  const columnDefs = useMemo<ColumnDef<Client>[]>(
    () => [
      { id: kSelectId, enableSorting: false },
      ...columns.map((f): ColumnDef<Client> => ({ id: f.key, accessorFn: (c) => c[f.key] })),
    ],
    [columns],
  );
  return useReactTable({
    data: pageRows,
    columns: columnDefs,
    state: { sorting, rowSelection },
    onSortingChange,
    onRowSelectionChange,
    getRowId: (c) => String(c.id),
    getCoreRowModel: getCoreRowModel(),
    manualSorting: true,
    manualFiltering: true,
    manualPagination: true,
    sortDescFirst: false,
  });
}

export interface ClientTableProps {
  table: Table<Client>;
  fields: Field[];
  clients: Client[];
  columns: Field[];
  columnsById: ReadonlyMap<string, Field>;
  /** The box that scrolls the table, also the region the toolbar's skip link passes. */
  scrollRef: RefObject<HTMLDivElement | null>;
  filtersOpen: boolean;
  filters: ColumnFilters;
  onFilterChange: (key: string, value: string) => void;
  allSelected: boolean;
  someSelected: boolean;
  onSelectAll: (checked: boolean) => void;
  onOpen: (client: Client) => void;
  onToggle: (id: number, checked: boolean) => void;
  onVisitDone: (client: Client) => void;
  /** What stands under the table's head when the search and filters leave no rows. */
  noMatch?: ReactNode;
}

export function ClientTable({
  table,
  fields,
  clients,
  columns,
  columnsById,
  scrollRef,
  filtersOpen,
  filters,
  onFilterChange,
  allSelected,
  someSelected,
  onSelectAll,
  onOpen,
  onToggle,
  onVisitDone,
  noMatch,
}: ClientTableProps) {
  const measure = useMemo(canvasMeasure, []);
  // From the whole list, so searching and paging leave the columns where they are.
  const widths = useFormattedMemo(
    () => columnWidths(columns, clients, measure, { filters: filtersOpen, today: toIsoDate(new Date()) }),
    [columns, clients, measure, filtersOpen],
  );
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

  const headerCells = table.getHeaderGroups()[0].headers;
  const tablePx = widths.reduce((sum, w) => sum + w, kSelectColumnPx);

  return (
    // Positioned, so the hidden texts of cells scrolled out of view stay inside it
    // instead of widening the page.
    <div
      ref={scrollRef}
      onFocus={(e) => {
        const box = e.currentTarget;
        const target = e.target as HTMLElement;
        // After the web view's own scroll to the control, which ignores the sticky parts.
        requestAnimationFrame(() => revealBesideSticky(box, target));
      }}
      className="page-scrollbars relative min-h-0 flex-1 overflow-auto rounded-xl border border-zinc-200 bg-surface cramped:h-[calc(100vh-4.5rem)] cramped:flex-none"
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
                  <SelectAllBox all={allSelected} some={someSelected} onChange={onSelectAll} />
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
                  <ColumnFilter field={field} value={filters[field.key] ?? ""} onChange={(value) => onFilterChange(field.key, value)} />
                </th>
              ))}
            </tr>
          )}
        </thead>
        <tbody>
          {table.getRowModel().rows.map((row) => (
            // Keyed by client: a row's controls belong to one client for
            // their life, so what a screen reader announced (it keeps a name
            // it once read) is what a key acts on, and a closed dialog gives
            // the focus back to its own client's control.
            <ClientRow
              key={row.id}
              client={row.original}
              columns={columns}
              fields={fields}
              selected={row.getIsSelected()}
              onOpen={onOpen}
              onToggle={onToggle}
              onVisitDone={onVisitDone}
            />
          ))}
        </tbody>
      </table>
      {noMatch}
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
        aria-label={sorted ? `${field.label}, sorted ${sorted === "asc" ? "ascending" : "descending"}` : undefined}
        onClick={header.column.getToggleSortingHandler()}
        className="inline-flex max-w-full items-center gap-1 rounded hover:text-zinc-900"
      >
        <span className="truncate">{field.label}</span>
        {sorted === "asc" && <ArrowUp className="h-3.5 w-3.5" aria-hidden="true" />}
        {sorted === "desc" && <ArrowDown className="h-3.5 w-3.5" aria-hidden="true" />}
      </button>
    </th>
  );
}

interface ClientRowProps {
  client: Client;
  columns: Field[];
  fields: Field[];
  selected: boolean;
  onOpen: (client: Client) => void;
  onToggle: (id: number, checked: boolean) => void;
  onVisitDone: (client: Client) => void;
}

const ClientRow = memo(function ClientRow({ client, columns, fields, selected, onOpen, onToggle, onVisitDone }: ClientRowProps) {
  // The row's texts follow the date and time formats: reading them here
  // redraws the row on a change of format, which its props don't show.
  useFormatPrefs();
  const name = clientDisplayName(fields, client);
  const stop = (e: MouseEvent | KeyboardEvent) => e.stopPropagation();
  // Each cell carries the row's ground, so the sticky ones cover what scrolls under them.
  const ground = selected ? "bg-indigo-50" : "bg-surface group-hover:bg-zinc-50";
  return (
    <tr onClick={() => onOpen(client)} className="group h-10 cursor-pointer">
      <td className={cx("border-b border-zinc-100 px-3 py-1.5", ground, kStickySelect)} onClick={stop}>
        <input
          type="checkbox"
          // A new name is a new control: a screen reader reads it afresh.
          key={name}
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
                type="button"
                key={name}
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
