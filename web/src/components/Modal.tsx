import { useEffect, useId, useRef } from "react";
import { createPortal } from "react-dom";
import type { ReactNode } from "react";
import { X } from "lucide-react";
import { Button } from "./controls";
import { cx } from "./cx";
import { focusables, restoreFocus, shown, takeFocusPlace } from "./focus";
import { isEscape, isTab } from "../lib/keys";

// Open dialogs, oldest first: only the topmost answers keys, and everything
// else of the page (the screen and the dialogs under the top one) is inert, so
// that neither the keyboard nor assistive technology reaches it.
const openDialogs: { layer: () => HTMLElement | null }[] = [];

function syncInert() {
  const top = openDialogs[openDialogs.length - 1];
  document.getElementById("root")?.toggleAttribute("inert", openDialogs.length > 0);
  for (const dialog of openDialogs) dialog.layer()?.toggleAttribute("inert", dialog !== top);
}

// Room kept around a focused control, so that its focus ring shows too.
const kRingPx = 6;

/**
 * Scrolls the dialog's body so that the control that took the focus lies
 * wholly in its visible part. The web view's own scroll on focus reveals a
 * control only in part, and none at all when the body's height changed with
 * the focus (a date field's parts, a Tab that wraps round to the first field):
 * with large text the focus then sat under the footer.
 */
function revealInBody(body: HTMLElement, target: EventTarget) {
  if (!(target instanceof HTMLElement)) return;
  const reveal = () => {
    const view = body.getBoundingClientRect();
    // A date field's part shows its whole field.
    const r = (target.closest("[data-date-field]") ?? target).getBoundingClientRect();
    if (r.height === 0 && r.width === 0) return;
    const above = view.top + kRingPx - r.top;
    const below = r.bottom + kRingPx - view.bottom;
    if (above > 0 || r.height + 2 * kRingPx > view.height) body.scrollTop -= above;
    else if (below > 0) body.scrollTop += below;
  };
  reveal();
  // Again after the layout a focus can change (a tab panel, a field growing).
  requestAnimationFrame(reveal);
}

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  children: ReactNode;
  footer?: ReactNode;
  widthClass?: string;
}

export function Modal({ open, onClose, title, children, footer, widthClass = "max-w-lg" }: ModalProps) {
  const layerRef = useRef<HTMLDivElement>(null);
  const dialogRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;
  const titleId = useId();

  useEffect(() => {
    if (!open) return;
    const token = { layer: () => layerRef.current };
    const opener = takeFocusPlace();
    openDialogs.push(token);
    syncInert();

    const dialog = dialogRef.current;
    if (dialog && !dialog.contains(document.activeElement)) {
      (focusables(bodyRef.current)[0] ?? focusables(dialog)[0])?.focus();
    }

    const onKey = (e: KeyboardEvent) => {
      if (openDialogs[openDialogs.length - 1] !== token) return;
      if (isEscape(e)) {
        onCloseRef.current();
      } else if (isTab(e)) {
        const items = focusables(dialogRef.current).filter(shown);
        if (items.length === 0) return;
        const first = items[0];
        const last = items[items.length - 1];
        // A button that disabled itself while it worked leaves the focus on the
        // page behind; the next Tab comes back into the dialog.
        if (!dialogRef.current?.contains(document.activeElement)) {
          e.preventDefault();
          (e.shiftKey ? last : first).focus();
        } else if (e.shiftKey && document.activeElement === first) {
          e.preventDefault();
          last.focus();
        } else if (!e.shiftKey && document.activeElement === last) {
          e.preventDefault();
          first.focus();
        }
      }
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      const at = openDialogs.indexOf(token);
      if (at >= 0) openDialogs.splice(at, 1);
      syncInert();
      restoreFocus(opener);
    };
  }, [open]);

  if (!open) return null;
  // Straight into the body: no ancestor's margin, transform or clipping can
  // move or cut the layer that covers the window.
  return createPortal(
    <div
      ref={layerRef}
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 p-6"
      onMouseDown={() => onCloseRef.current()}
    >
      <div
        ref={dialogRef}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        className={cx("flex max-h-full w-full flex-col rounded-xl bg-surface shadow-2xl", widthClass)}
        onMouseDown={(e) => e.stopPropagation()}
      >
        <div className="flex items-center justify-between gap-4 border-b border-zinc-200 px-5 py-3">
          <h2 id={titleId} className="text-base font-semibold text-zinc-900">
            {title}
          </h2>
          <Button variant="ghost" size="icon" aria-label="Close" title="Close" onClick={() => onCloseRef.current()}>
            <X className="h-4 w-4" aria-hidden="true" />
          </Button>
        </div>
        <div
          ref={bodyRef}
          data-modal-body=""
          className="min-h-0 flex-1 overflow-y-auto px-5 py-4"
          onFocus={(e) => revealInBody(e.currentTarget, e.target)}
        >
          {children}
        </div>
        {/* The buttons wrap rather than leave the dialog when its width is small. */}
        {footer && <div className="flex flex-wrap justify-end gap-2 border-t border-zinc-200 px-5 py-3">{footer}</div>}
      </div>
    </div>,
    document.body,
  );
}
