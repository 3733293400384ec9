// The calendar service's "new event" page, filled in with one client's visit,
// which the user opens in the browser to copy the visit into that service.
// Built only with URL and URLSearchParams: every value is form-encoded by the
// platform, so no client text can change the link's host, path or keys. The
// native opener checks the address against its own scope again.
import { twoDigits } from "./dateText";
import { clientDisplayName, formatFieldValue, parseStoredDate } from "./format";
import type { Client, Field } from "./types";

/** The calendar service's host; the native opener allows only this one. */
export const calendarHost = "calendar.google.com";

/** A timed event is drawn this long; visits have no end of their own. */
export const calendarEventMinutes = 60;

function compactDate(date: Date): string {
  return `${date.getFullYear()}${twoDigits(date.getMonth() + 1)}${twoDigits(date.getDate())}`;
}

function compactDateTime(date: Date): string {
  return `${compactDate(date)}T${twoDigits(date.getHours())}${twoDigits(date.getMinutes())}00`;
}

/** The `dates` value: start and end joined by "/", in local time without zone. */
function eventDates(field: Field, value: string): string | undefined {
  const start = parseStoredDate(value);
  if (Number.isNaN(start.getTime())) return undefined;
  if (field.kind === "date" || value.length === 10) {
    // Calendar days, so a daylight-saving change cannot shift the end date.
    const end = new Date(start.getFullYear(), start.getMonth(), start.getDate() + 1);
    return `${compactDate(start)}/${compactDate(end)}`;
  }
  const end = new Date(start.getTime() + calendarEventMinutes * 60_000);
  return `${compactDateTime(start)}/${compactDateTime(end)}`;
}

function isAddressLabel(label: string): boolean {
  const lower = label.toLowerCase();
  return lower.includes("address") || lower.includes("adrese");
}

/**
 * The event link for the client's value of `field` (the list passes the
 * next-visit column), or undefined when that value is not a non-empty text.
 */
export function calendarLink(fields: readonly Field[], client: Client, field: Field): string | undefined {
  const value = client[field.key];
  if (typeof value !== "string" || value === "") return undefined;
  const dates = eventDates(field, value);
  if (dates === undefined) return undefined;

  const nameField = fields.find((f) => f.kind === "text");
  const addressField = fields.find((f) => f.kind === "text" && isAddressLabel(f.label));
  const details = fields
    .filter(
      (f) =>
        f !== nameField &&
        f !== addressField &&
        f.key !== field.key &&
        f.kind !== "boolean" &&
        f.kind !== "longtext",
    )
    .flatMap((f) => {
      const shown = formatFieldValue(f, client[f.key]);
      return shown === "" ? [] : [`${f.label}: ${shown}`];
    });

  const url = new URL(`https://${calendarHost}/calendar/render`);
  const query = url.searchParams;
  query.append("action", "TEMPLATE");
  query.append("text", `${clientDisplayName(fields, client)} – ${field.label}`);
  query.append("dates", dates);
  query.append("ctz", Intl.DateTimeFormat().resolvedOptions().timeZone);
  if (details.length > 0) query.append("details", details.join("\n"));
  const address = addressField ? client[addressField.key] : undefined;
  if (address !== undefined && address !== null && address !== "") query.append("location", String(address));
  return url.href;
}
