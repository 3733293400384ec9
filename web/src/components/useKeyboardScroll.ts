// A scrolling region must scroll from the keyboard. One with controls in it
// scrolls as the focus moves through them; one holding only text (the About
// page, an error's long detail) would be out of reach below the fold, so it
// becomes a Tab stop itself while its content overflows, and the arrow keys,
// Space and Page Up/Down then scroll it. It needs a name (aria-label) for that.
import { useEffect } from "react";
import type { RefObject } from "react";
import { focusables } from "./focus";

/** Whether `el` must take the focus itself to be scrolled from the keyboard. */
export function needsOwnTabStop(el: HTMLElement): boolean {
  const overflows = el.scrollHeight > el.clientHeight + 1 || el.scrollWidth > el.clientWidth + 1;
  return overflows && focusables(el).length === 0;
}

export function useKeyboardScroll(ref: RefObject<HTMLElement | null>) {
  useEffect(() => {
    const el = ref.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    let frame = 0;
    const update = () => {
      frame = 0;
      if (needsOwnTabStop(el)) el.tabIndex = 0;
      else if (el.getAttribute("tabindex") === "0" && document.activeElement !== el) el.removeAttribute("tabindex");
    };
    const later = () => {
      if (frame === 0) frame = requestAnimationFrame(update);
    };
    // The region's own size and its children's: content that grows or shrinks
    // changes a child's size, a new page or list replaces a child.
    const sizes = new ResizeObserver(later);
    const watchChildren = () => {
      sizes.disconnect();
      sizes.observe(el);
      for (const child of el.children) sizes.observe(child);
    };
    const children = new MutationObserver(() => {
      watchChildren();
      later();
    });
    watchChildren();
    children.observe(el, { childList: true });
    update();
    return () => {
      cancelAnimationFrame(frame);
      sizes.disconnect();
      children.disconnect();
    };
  }, [ref]);
}
