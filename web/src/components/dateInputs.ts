import type { Field } from "../lib/types";

/** What the native side answers for a visit date it can't read. */
export const kBadVisitDate = "Enter a valid visit date.";

/**
 * The first date, time or date-and-time input under `root` holding text that
 * the web view can't read as one. Such an input reports an empty value, so a
 * save that went ahead would quietly clear the field.
 */
export function unreadableDateInput(root: ParentNode | null | undefined): HTMLInputElement | null {
  if (!root) return null;
  const inputs = root.querySelectorAll<HTMLInputElement>('input[type="date"], input[type="datetime-local"], input[type="time"]');
  for (const input of inputs) if (input.validity.badInput) return input;
  return null;
}

/** The message the native side gives for a value of this field that is no date. */
export function badDateMessage(field: Pick<Field, "label" | "kind">): string {
  return field.kind === "datetime" ? `${field.label} must be a valid date and time.` : `${field.label} must be a valid date.`;
}
