import { twMerge } from "tailwind-merge";

/**
 * Joins class names, skipping empty ones. A later class replaces an earlier one
 * of the same kind (`bg-surface` then `bg-indigo-50` leaves only the second), so
 * a caller's class wins over a control's base class whatever order the
 * stylesheet gives them.
 */
export function cx(...classes: (string | false | null | undefined)[]): string {
  return twMerge(classes);
}
