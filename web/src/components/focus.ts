import { useEffect, useRef } from "react";

// Where the keyboard focus goes when the element that had it disappears: a
// dialog's opener that the dialog's own action removed (a Done button whose
// visit is no longer due), or a whole screen replaced by the next one. Left
// alone the web view puts the focus on the body, and the next Tab starts again
// at the top of the window.

const kFocusable = [
  "a[href]",
  "button:not([disabled])",
  'input:not([disabled]):not([type="hidden"])',
  "select:not([disabled])",
  "textarea:not([disabled])",
  '[tabindex]:not([tabindex="-1"])',
].join(",");

/** The elements of `root` that take the focus from Tab, shown or not. */
export function focusables(root: ParentNode | null): HTMLElement[] {
  // A control taken out of the Tab order (tab index -1: the tabs not selected) is none.
  return root ? [...root.querySelectorAll<HTMLElement>(kFocusable)].filter((el) => el.tabIndex >= 0) : [];
}

export function shown(el: HTMLElement): boolean {
  return typeof el.checkVisibility === "function" ? el.checkVisibility() : el.getClientRects().length > 0;
}

/** True when nothing of the page has the focus (it fell to the body). */
export function focusLost(): boolean {
  const active = document.activeElement;
  return !active || active === document.body || !active.isConnected;
}

/** The place of the focused element, taken while it is still in the page. */
export interface FocusPlace {
  element: HTMLElement | null;
  ancestors: HTMLElement[];
  after: HTMLElement[];
  before: HTMLElement[];
}

export function takeFocusPlace(): FocusPlace {
  const element = document.activeElement instanceof HTMLElement && document.activeElement !== document.body ? document.activeElement : null;
  const ancestors: HTMLElement[] = [];
  for (let e = element?.parentElement; e && e !== document.documentElement; e = e.parentElement) ancestors.push(e);
  const all = element ? focusables(document) : [];
  const at = element ? all.indexOf(element) : -1;
  return { element, ancestors, after: all.slice(at + 1), before: all.slice(0, Math.max(at, 0)).reverse() };
}

/**
 * Gives the focus back to the element of `place`, or, when it has gone, to the
 * nearest control around where it was: within the closest ancestor still in
 * the page, the next control that was there, else the previous one, else any
 * control it holds now. Answers whether anything took the focus.
 */
export function restoreFocus(place: FocusPlace): boolean {
  const { element } = place;
  if (!element) return false;
  if (element.isConnected) {
    element.focus();
    return true;
  }
  for (const ancestor of place.ancestors) {
    if (!ancestor.isConnected) continue;
    const usable = (el: HTMLElement) => el.isConnected && ancestor.contains(el) && shown(el) && !el.closest("[inert]");
    const target = place.after.find(usable) ?? place.before.find(usable) ?? focusables(ancestor).find(usable);
    if (target) {
      target.focus();
      return true;
    }
  }
  return false;
}

/**
 * On a new screen or step, when the focus has fallen out: its first heading
 * (made focusable from script only), else its first control. A control the
 * screen focused itself (an autofocus field) keeps the focus.
 */
export function focusStart(root: HTMLElement | null, { always = false } = {}): void {
  if (!root || (!always && !focusLost())) return;
  const heading = root.querySelector<HTMLElement>("h1");
  if (heading && shown(heading)) {
    if (!heading.hasAttribute("tabindex")) heading.tabIndex = -1;
    heading.focus();
    return;
  }
  focusables(root).find(shown)?.focus();
}

/**
 * Runs `focusStart` on the page's root after the render that shows a new
 * screen or step (a change of any of `keys`).
 */
export function useStartFocus(...keys: unknown[]) {
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(() => focusStart(document.getElementById("root") ?? document.body), keys);
}

/**
 * The same for the steps of a screen (the setup wizard's): on the first step
 * as on any screen; on every later one the focus goes to the step's heading
 * even when the control pressed is still there (a Continue button that
 * becomes the next step's Create button would otherwise skip the step).
 */
export function useStepFocus(step: unknown) {
  const first = useRef(true);
  useEffect(() => {
    focusStart(document.getElementById("root") ?? document.body, { always: !first.current });
    first.current = false;
  }, [step]);
}
