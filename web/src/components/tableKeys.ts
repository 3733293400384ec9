// The keyboard around a wide table that scrolls in a box of its own, with a
// sticky header and sticky first columns: the web view scrolls a focused cell
// into the box's view without knowing that the sticky parts cover its edges,
// and a table of many rows is many Tab stops to pass.
import { focusables, shown } from "./focus";

// The focus ring's width and its distance from the control.
const kRingPx = 4;

/**
 * Scrolls `scroller` so that `target` (focused inside it) lies clear of the
 * table's sticky header and of the sticky cells at the start of its row. The
 * sticky parts themselves stay in view by nature and are left alone.
 */
export function revealBesideSticky(scroller: HTMLElement, target: HTMLElement) {
  // A cell that cuts its text short may have been scrolled inside to show the
  // control; it shows its start again, as it does without the focus.
  for (let e = target.parentElement; e && e !== scroller; e = e.parentElement) {
    if (e.scrollLeft !== 0) e.scrollLeft = 0;
    if (e.scrollTop !== 0) e.scrollTop = 0;
  }
  const box = scroller.getBoundingClientRect();
  const t = target.getBoundingClientRect();
  const head = scroller.querySelector("thead");
  if (head && !head.contains(target)) {
    const top = head.getBoundingClientRect().bottom + kRingPx;
    const bottom = box.top + scroller.clientTop + scroller.clientHeight - kRingPx;
    if (t.top < top) scroller.scrollTop -= top - t.top;
    else if (t.bottom > bottom) scroller.scrollTop += Math.min(t.bottom - bottom, t.top - top);
  }
  // Beside the sticky cells of its row, unless it is in one: the header row
  // sticks too, but only to the top, and its other cells pass under the first ones.
  const row = target.closest("tr");
  if (row && !target.closest("td, th")?.classList.contains("sticky")) {
    let left = box.left + scroller.clientLeft;
    for (const cell of row.querySelectorAll<HTMLElement>(":scope > .sticky")) left = Math.max(left, cell.getBoundingClientRect().right);
    left += kRingPx;
    const right = box.left + scroller.clientLeft + scroller.clientWidth - kRingPx;
    if (t.left < left) scroller.scrollLeft -= left - t.left;
    else if (t.right > right) scroller.scrollLeft += Math.min(t.right - right, t.left - left);
  }
}

/**
 * Where the focus goes to pass over `region` (the table's box): the first
 * control after it in the page, or, with none, the first of the page, as
 * Tab would go from the table's last control.
 */
export function controlAfter(region: HTMLElement): HTMLElement | null {
  const usable = focusables(document).filter((el) => shown(el) && !el.closest("[inert]") && !region.contains(el));
  const after = usable.find((el) => region.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING);
  return after ?? usable[0] ?? null;
}
