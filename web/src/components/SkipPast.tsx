// A control that appears only while it has the keyboard focus and moves the
// focus past a long run of Tab stops (the client table), as data tables
// conventionally offer.
import { useState } from "react";
import type { RefObject } from "react";
import { cx } from "./cx";
import { controlAfter } from "./tableKeys";

export interface SkipPastProps {
  /** The region to pass over. */
  region: RefObject<HTMLElement | null>;
  label: string;
  /** Where it shows while focused, within the nearest positioned ancestor. */
  className?: string;
}

export function SkipPast({ region, label, className }: SkipPastProps) {
  const [focused, setFocused] = useState(false);
  // One element throughout (a swap would lose the focus): hidden to the eye
  // until focused, then drawn as a small secondary button.
  return (
    <button
      type="button"
      className={
        focused
          ? cx(
              "absolute z-20 inline-flex h-8 items-center whitespace-nowrap rounded-md border border-zinc-300 bg-surface px-3 text-xs font-medium text-zinc-800",
              className,
            )
          : "sr-only"
      }
      onFocus={() => setFocused(true)}
      onBlur={() => setFocused(false)}
      onClick={() => {
        const target = region.current ? controlAfter(region.current) : null;
        target?.focus();
      }}
    >
      {label}
    </button>
  );
}
