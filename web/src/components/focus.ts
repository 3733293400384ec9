import { useEffect, useRef } from "react";

// Where the keyboard focus goes when the element that had it disappears or
// can no longer take it: a dialog's opener that the dialog's own action
// removed (a Done button whose visit is no longer due), a whole screen
// replaced by the next one, and, page-wide (keepFocus), any control that
// disabled itself or went away under the focus. Left alone the web view puts
// the focus on the body, and the next Tab starts again at the top of the window.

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
  startOf(root)?.focus();
}

function startOf(root: HTMLElement): HTMLElement | null {
  const heading = root.querySelector<HTMLElement>("h1");
  if (heading && shown(heading)) {
    if (!heading.hasAttribute("tabindex")) heading.tabIndex = -1;
    return heading;
  }
  return focusables(root).find(shown) ?? null;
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

// ---- the page-wide keeper ----
//
// One observer of the whole document sees every change that can take the focus
// away: a control removed from the page (or moved, which removes it for a
// moment) and a control disabled. When the focus has fallen to the body through
// such a change, it goes, in this order, to:
// 1. the control itself, when it is in the page again and usable (a row moved
//    up or down);
// 2. for one that went away, the control that took its place: elements that
//    carry the same data-focus-key stand for one another (a button and the
//    form it opens; a field's Archive and, in the archived list, its Restore);
//    a keyed element that is no control gives its first usable control;
// 3. the nearest usable control around it: within the closest ancestor still
//    in the page, for one that went away the next control after its place,
//    else the one before; for one that was disabled the one before it, else
//    the one after (a pager's Next on the last page gives Previous; a busy
//    submit button the field above it);
// 4. reaching a page's main landmark, that page's start (see focusStart); at
//    the root, nothing: a screen replaced as a whole focuses its own start
//    (useStartFocus, useStepFocus), and a dialog gives the focus back itself.
// A control that was disabled gets the focus back when it is enabled again
// while the focus still rests where it was put and the user has pressed no key
// or button meanwhile (a submit button whose call failed).

const kKeyAttr = "data-focus-key";

function usable(el: HTMLElement): boolean {
  return (
    el.isConnected &&
    el.tabIndex >= 0 &&
    !el.matches(":disabled") &&
    !el.closest("[inert]") &&
    shown(el)
  );
}

function focusLostOrDisabled(): boolean {
  return focusLost() || (document.activeElement?.matches(":disabled") ?? false);
}

const inside = (a: Node, b: Node) => a === b || a.contains(b);
const follows = (a: Node, b: Node) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;

/** Whether the changes `records` removed, moved or disabled `el` (or an ancestor of it). */
function concerns(records: MutationRecord[], el: HTMLElement): boolean {
  return records.some((r) =>
    r.type === "attributes" ? inside(r.target, el) : [...r.removedNodes].some((n) => inside(n, el)),
  );
}

type Gap = { next: Node | null; previous: Node | null };

/** Where `child` stood in `parent` before the changes `records` removed it. */
function gapOf(records: MutationRecord[], parent: Node, child: Node): Gap | null {
  for (const r of records) {
    if (r.type === "childList" && r.target === parent && [...r.removedNodes].includes(child)) {
      return { next: r.nextSibling, previous: r.previousSibling };
    }
  }
  return null;
}

/**
 * The nearest usable control of `ancestor` around `child`, the element on the
 * way up from the lost control: in the page still, or removed from the place
 * `gap` gives. The controls inside `child` were looked at already.
 */
function nearestIn(ancestor: HTMLElement, child: Node, gap: Gap | null, beforeFirst: boolean): HTMLElement | null {
  const all = focusables(ancestor).filter((el) => usable(el) && !inside(child, el));
  let isAfter: (el: HTMLElement) => boolean = () => true;
  if (child.isConnected) isAfter = (el) => follows(child, el);
  else if (gap?.next?.isConnected) {
    const next = gap.next;
    isAfter = (el) => inside(next, el) || follows(next, el);
  } else if (gap?.previous?.isConnected) {
    const previous = gap.previous;
    isAfter = (el) => follows(previous, el) && !inside(previous, el);
  }
  const after = all.filter(isAfter);
  const before = all.filter((el) => !isAfter(el)).reverse();
  return (beforeFirst ? [...before, ...after] : [...after, ...before])[0] ?? null;
}

/** The control that stands for `gone` by its focus key, when the page holds one. */
function twinOf(gone: HTMLElement): HTMLElement | null {
  const key = gone.closest(`[${kKeyAttr}]`)?.getAttribute(kKeyAttr);
  if (!key) return null;
  for (const el of document.querySelectorAll<HTMLElement>(`[${kKeyAttr}]`)) {
    if (el.getAttribute(kKeyAttr) !== key) continue;
    const control = usable(el) ? el : focusables(el).find(usable);
    if (control) return control;
  }
  return null;
}

const isScreenRoot = (el: HTMLElement) => el.id === "root" || el === document.body || el === document.documentElement;

/**
 * Where the focus goes from `gone`, whose ancestors when it had the focus were
 * `ancestors` (closest first), or null to leave it where it is.
 */
function placeFor(gone: HTMLElement, ancestors: HTMLElement[], records: MutationRecord[]): HTMLElement | null {
  if (usable(gone)) return gone;
  // A dialog opened over it: the dialog has the focus to give.
  if (gone.isConnected && gone.closest("[inert]")) return null;
  const disabled = gone.isConnected;
  const twin = disabled ? null : twinOf(gone);
  if (twin) return twin;
  let child: HTMLElement = gone;
  for (const ancestor of ancestors) {
    if (ancestor.isConnected) {
      if (isScreenRoot(ancestor)) return null;
      if (ancestor.tagName === "MAIN") return startOf(ancestor);
      const gap = child.isConnected ? null : gapOf(records, ancestor, child);
      const near = nearestIn(ancestor, child, gap, disabled);
      if (near) return near;
    }
    child = ancestor;
  }
  return null;
}

function ancestorsOf(el: HTMLElement): HTMLElement[] {
  const list: HTMLElement[] = [];
  for (let e = el.parentElement; e; e = e.parentElement) list.push(e);
  return list;
}

/** Installs the keeper on the page, once at start; answers the function that removes it. */
export function keepFocus(): () => void {
  let last: HTMLElement | null = null;
  let lastAncestors: HTMLElement[] = [];
  // A control that disabled itself under the focus, and where the focus went meanwhile.
  let waiting: { element: HTMLElement; substitute: HTMLElement } | null = null;
  let moving = false;

  const track = (el: HTMLElement) => {
    last = el;
    lastAncestors = ancestorsOf(el);
  };

  const move = (to: HTMLElement) => {
    moving = true;
    try {
      to.focus();
    } finally {
      moving = false;
    }
    if (document.activeElement === to) track(to);
  };

  const onFocusIn = (e: FocusEvent) => {
    if (moving || !(e.target instanceof HTMLElement)) return;
    track(e.target);
    waiting = null;
  };

  // A blur that leaves the control usable and in the page is the user's (a
  // click on the page's ground): nothing is given back later. A window losing
  // the focus keeps the document's active element and is none.
  const onFocusOut = (e: FocusEvent) => {
    const el = e.target;
    if (e.relatedTarget || !(el instanceof HTMLElement)) return;
    queueMicrotask(() => {
      if (el === last && usable(el) && document.activeElement !== el) {
        last = null;
        waiting = null;
      }
    });
  };

  // A key held down repeats; its repeats are the press that disabled the control, not a
  // new choice of the user's.
  const onInput = (e: Event) => {
    if (e instanceof KeyboardEvent && e.repeat) return;
    waiting = null;
  };

  const onChange = (records: MutationRecord[]) => {
    if (waiting && !waiting.element.isConnected) waiting = null;
    if (waiting && usable(waiting.element) && (document.activeElement === waiting.substitute || focusLostOrDisabled())) {
      const { element } = waiting;
      waiting = null;
      move(element);
      return;
    }
    const gone = last;
    if (!gone || !focusLostOrDisabled() || !concerns(records, gone)) return;
    const to = placeFor(gone, lastAncestors, records);
    if (!to) return;
    // The control first disabled stays the one to give the focus back to.
    const first = waiting?.element ?? (gone.isConnected && gone.matches(":disabled") ? gone : null);
    move(to);
    waiting = first && to !== first ? { element: first, substitute: to } : null;
  };

  const observer = new MutationObserver(onChange);
  observer.observe(document.documentElement, { subtree: true, childList: true, attributes: true, attributeFilter: ["disabled"] });
  document.addEventListener("focusin", onFocusIn, true);
  document.addEventListener("focusout", onFocusOut, true);
  window.addEventListener("keydown", onInput, true);
  window.addEventListener("pointerdown", onInput, true);
  return () => {
    observer.disconnect();
    document.removeEventListener("focusin", onFocusIn, true);
    document.removeEventListener("focusout", onFocusOut, true);
    window.removeEventListener("keydown", onInput, true);
    window.removeEventListener("pointerdown", onInput, true);
  };
}
