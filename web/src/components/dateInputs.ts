import type { Field } from "../lib/types";

/** What the native side answers for a visit date it can't read. */
export const kBadVisitDate = "Enter a valid visit date.";

/**
 * The first part of the first date, time or date-and-time field under `root`
 * whose parts make no date or time. Such a field reports an empty value, so a
 * save that went ahead would quietly clear it.
 */
export function unreadableDateInput(root: ParentNode | null | undefined): HTMLInputElement | null {
  return root?.querySelector<HTMLInputElement>("[data-date-field][data-bad-input] input") ?? null;
}

/** The message the native side gives for a value of this field that is no date. */
export function badDateMessage(field: Pick<Field, "label" | "kind">): string {
  return field.kind === "datetime" ? `${field.label} must be a valid date and time.` : `${field.label} must be a valid date.`;
}
