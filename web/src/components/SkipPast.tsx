// A control that appears only while it has the keyboard focus and moves the
// focus past a long run of Tab stops (the client table), as data tables
// conventionally offer.
import { useState } from "react";
import type { RefObject } from "react";
import { Button } from "./controls";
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
  return (
    <Button
      size="sm"
      className={focused ? cx("absolute z-20", className) : "sr-only"}
      onFocus={() => setFocused(true)}
      onBlur={() => setFocused(false)}
      onClick={() => {
        const target = region.current ? controlAfter(region.current) : null;
        target?.focus();
      }}
    >
      {label}
    </Button>
  );
}
