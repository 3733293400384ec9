// The Clients page's toolbar: the search over all fields, the switch of the
// filter row, and the way to clear both at once.
import type { ChangeEvent, RefObject } from "react";
import { Search, SlidersHorizontal, X } from "lucide-react";
import { Button, Input } from "../../components";
import { SkipPast } from "../../components/SkipPast";

export interface ClientToolbarProps {
  search: string;
  onSearch: (value: string) => void;
  filtersOpen: boolean;
  /** How many column filters are set. */
  filterCount: number;
  onToggleFilters: () => void;
  onClearAll: () => void;
  /** The table's scrolling box, which the skip link passes. */
  table: RefObject<HTMLDivElement | null>;
}

export function ClientToolbar({ search, onSearch, filtersOpen, filterCount, onToggleFilters, onClearAll, table }: ClientToolbarProps) {
  return (
    <div className="relative flex flex-wrap items-center gap-2">
      {/* Named by a label of its own: a screen reader that finds no label
          relation infers one from the text of the box's frame. */}
      <div className="relative w-full max-w-md">
        <label htmlFor="client-search" className="sr-only">
          Search clients
        </label>
        <Search className="pointer-events-none absolute left-2.5 top-1/2 h-4 w-4 -translate-y-1/2 text-zinc-400" aria-hidden="true" />
        <Input
          id="client-search"
          placeholder="Search all fields: name, phone, car, notes…"
          value={search}
          onChange={(e: ChangeEvent<HTMLInputElement>) => onSearch(e.target.value)}
          className="pl-8 pr-8"
        />
        {search !== "" && (
          <button
            type="button"
            aria-label="Clear search"
            title="Clear search"
            onClick={() => onSearch("")}
            className="absolute right-1.5 top-1/2 flex h-6 w-6 -translate-y-1/2 items-center justify-center rounded text-zinc-500 hover:bg-zinc-100 hover:text-zinc-900"
          >
            <X className="h-3.5 w-3.5" aria-hidden="true" />
          </button>
        )}
      </div>
      <Button icon={SlidersHorizontal} aria-expanded={filtersOpen} on={filtersOpen || filterCount > 0} onClick={onToggleFilters}>
        Advanced filters
        {filterCount > 0 && <span className="rounded-full bg-primary px-1.5 text-xs leading-5 text-white">{filterCount}</span>}
      </Button>
      {(search !== "" || filterCount > 0) && (
        <Button variant="ghost" onClick={onClearAll}>
          Clear all
        </Button>
      )}
      <SkipPast region={table} label="Skip table" className="right-0 top-1/2 -translate-y-1/2" />
    </div>
  );
}
