// In a window of little height in CSS pixels (the desktop's large text), the
// client list's controls scroll away above its table, so that the table can
// take the whole height: the page scrolls as a whole, then the table's rows.
// A wheel turned over the table scrolls the page first, until the table fills
// it, instead of the few rows the table's box shows below the controls; back
// up, the table scrolls to its top and then hands the page its scroll, as
// nested scrolling areas do anyway.
import { useEffect } from "react";
import type { RefObject } from "react";

const kLinePx = 40;

export function useFoldAway(box: RefObject<HTMLElement | null>, shown: boolean) {
  useEffect(() => {
    const el = box.current;
    if (!el || !shown) return;
    const onWheel = (e: WheelEvent) => {
      const page = el.closest("main");
      if (!page || e.ctrlKey || e.deltaY <= 0 || Math.abs(e.deltaX) > Math.abs(e.deltaY)) return;
      const room = page.scrollHeight - page.clientHeight - page.scrollTop;
      if (room < 1) return;
      e.preventDefault();
      page.scrollTop += e.deltaMode === WheelEvent.DOM_DELTA_LINE ? e.deltaY * kLinePx : e.deltaY;
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, [box, shown]);
}
