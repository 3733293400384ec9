import { describe, expect, it } from "vitest";
import { calendarLink } from "./calendarLink";
import { nextVisitColumn } from "./format";
import type { Client, Field } from "./types";

function field(id: number, kind: Field["kind"], label: string): Field {
  return {
    id,
    key: `f${id}`,
    label,
    kind,
    required: false,
    showInList: true,
    options: [],
    position: id,
    archived: false,
  };
}

function client(id: number, values: Record<string, unknown>): Client {
  return { id, createdAt: "", updatedAt: "", lastVisit: null, nextVisit: null, ...values } as Client;
}

const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;

function query(link: string | undefined): Record<string, string> {
  expect(link).toBeDefined();
  const url = new URL(link!);
  expect(url.origin + url.pathname).toBe("https://calendar.google.com/calendar/render");
  return Object.fromEntries(url.searchParams);
}

describe("calendarLink dates", () => {
  it.each([
    ["2024-03-05", "20240305/20240306"],
    ["2024-02-29", "20240229/20240301"],
    ["2024-12-31", "20241231/20250101"],
    ["2024-03-05T14:30", "20240305T143000/20240305T153000"],
    ["2024-03-05T23:30", "20240305T233000/20240306T003000"],
    ["2024-12-31T23:15", "20241231T231500/20250101T001500"],
  ])("a visit on %s runs %s", (nextVisit, dates) => {
    expect(query(calendarLink([], client(1, { nextVisit }), nextVisitColumn)).dates).toBe(dates);
  });

  it("makes a whole-day event for a date field whatever the value holds", () => {
    const birthday = field(9, "date", "Birthday");
    expect(query(calendarLink([birthday], client(1, { f9: "2024-03-05" }), birthday)).dates).toBe(
      "20240305/20240306",
    );
  });

  it.each([null, undefined, "", 42, true])("gives no link for the value %j", (nextVisit) => {
    expect(calendarLink([], client(1, { nextVisit }), nextVisitColumn)).toBeUndefined();
  });
});

describe("calendarLink content", () => {
  const name = field(1, "text", "Name");
  const address = field(2, "text", "Home Address");
  const phone = field(3, "phone", "Phone");
  const vip = field(4, "boolean", "VIP");
  const notes = field(5, "longtext", "Notes");
  const car = field(6, "text", "Car");
  const amount = field(7, "number", "Amount");
  const fields = [name, address, phone, vip, notes, car, amount];

  it("names the client, details the other fields and puts the address in location", () => {
    const c = client(17, {
      f1: "Anna Berg",
      f2: "Main St 1, Rīga",
      f3: "+371 2000",
      f4: true,
      f5: "secret\nnotes",
      f6: "",
      f7: 12.5,
      nextVisit: "2024-03-05T14:30",
    });
    const link = calendarLink(fields, c, nextVisitColumn);
    expect(query(link)).toEqual({
      action: "TEMPLATE",
      text: "Anna Berg – Next visit",
      dates: "20240305T143000/20240305T153000",
      ctz: zone,
      details: "Phone: +371 2000\nAmount: 12.5",
      location: "Main St 1, Rīga",
    });
    // Keys in this order, form-encoded: blanks as "+", the rest from UTF-8.
    expect(link).toBe(
      "https://calendar.google.com/calendar/render?action=TEMPLATE&text=Anna+Berg+%E2%80%93+Next+visit" +
        "&dates=20240305T143000%2F20240305T153000&ctz=" +
        encodeURIComponent(zone).replace(/%20/g, "+") +
        "&details=Phone%3A+%2B371+2000%0AAmount%3A+12.5&location=Main+St+1%2C+R%C4%ABga",
    );
  });

  it("falls back to the client number and leaves out empty parts", () => {
    const c = client(17, { nextVisit: "2024-03-05" });
    expect(query(calendarLink(fields, c, nextVisitColumn))).toEqual({
      action: "TEMPLATE",
      text: "Client #17 – Next visit",
      dates: "20240305/20240306",
      ctz: zone,
    });
  });

  it.each(["Adrese", "E-MAIL ADDRESS", "adreses dati"])("takes %j as the address label", (label) => {
    const where = field(8, "text", label);
    const c = client(3, { f1: "Anna", f8: "Elm 2", nextVisit: "2024-03-05" });
    const q = query(calendarLink([name, where], c, nextVisitColumn));
    expect(q.location).toBe("Elm 2");
    expect(q.details).toBeUndefined();
  });

  it("gives no location without an address field", () => {
    const c = client(3, { f1: "Anna", f6: "Volvo", nextVisit: "2024-03-05" });
    const q = query(calendarLink([name, car], c, nextVisitColumn));
    expect(q.location).toBeUndefined();
    expect(q.details).toBe("Car: Volvo");
  });

  it("keeps a client's text inside its own parameter", () => {
    const c = client(3, { f1: "A&action=EVIL#x", f6: "https://evil.example/?q=1&r=2", nextVisit: "2024-03-05" });
    const link = calendarLink([name, car], c, nextVisitColumn)!;
    const url = new URL(link);
    expect(url.host).toBe("calendar.google.com");
    expect(url.hash).toBe("");
    expect(url.searchParams.getAll("action")).toEqual(["TEMPLATE"]);
    expect(url.searchParams.get("text")).toBe("A&action=EVIL#x – Next visit");
    expect(url.searchParams.get("details")).toBe("Car: https://evil.example/?q=1&r=2");
  });
});
