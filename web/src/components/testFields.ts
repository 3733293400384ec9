// Tests read and set a form's fields by their labels, date and time fields included:
// those are one text box per part, whose label points at the first part.
import { fireEvent, screen } from "@testing-library/react";

function dateFieldOf(el: HTMLElement): HTMLElement | null {
  return el.closest<HTMLElement>("[data-date-field]");
}

/** The value of the field labelled `label`: a date or time field's whole value. */
export function valueOf(label: string | RegExp): string {
  const el = screen.getByLabelText(label) as HTMLInputElement;
  return dateFieldOf(el)?.dataset.value ?? el.value;
}

/** Enters `value` into the field labelled `label`; the empty text empties every part of a date. */
export function setValue(label: string | RegExp, value: string) {
  const el = screen.getByLabelText(label) as HTMLInputElement;
  const field = dateFieldOf(el);
  if (field && value === "") {
    for (const part of field.querySelectorAll<HTMLInputElement>("input:not([aria-hidden])")) fireEvent.change(part, { target: { value: "" } });
  } else fireEvent.change(el, { target: { value } });
}
