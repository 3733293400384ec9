// The Clients page's paging: which rows are shown, and the steps to the
// pages before and after.
import { ChevronLeft, ChevronRight } from "lucide-react";
import { Button, Status } from "../../components";

export interface PagerProps {
  pageIndex: number;
  pageSize: number;
  /** How many rows there are over all pages. */
  total: number;
  onPage: (index: number) => void;
}

export function Pager({ pageIndex, pageSize, total, onPage }: PagerProps) {
  const pageCount = Math.ceil(total / pageSize);
  const first = pageIndex * pageSize + 1;
  const last = Math.min(total, (pageIndex + 1) * pageSize);
  return (
    <div className="flex items-center justify-end gap-2 text-sm text-zinc-600">
      <Status text={`${first}–${last} of ${total}`} />
      <Button
        size="icon"
        variant="secondary"
        aria-label="Previous page"
        title="Previous page"
        disabled={pageIndex <= 0}
        onClick={() => onPage(pageIndex - 1)}
      >
        <ChevronLeft className="h-4 w-4" aria-hidden="true" />
      </Button>
      <Button
        size="icon"
        variant="secondary"
        aria-label="Next page"
        title="Next page"
        disabled={pageIndex >= pageCount - 1}
        onClick={() => onPage(pageIndex + 1)}
      >
        <ChevronRight className="h-4 w-4" aria-hidden="true" />
      </Button>
    </div>
  );
}
