import { describe, expect, it } from "vitest";
import { statusColor, visitEvents } from "./events";
import type { Client, Field } from "../../lib/types";

const name: Field = { id: 1, key: "f1", label: "Name", kind: "text", required: false, showInList: true, options: [], position: 1, archived: false };
const status: Field = {
  ...name,
  id: 2,
  key: "f2",
  label: "Status",
  kind: "select",
  options: [
    { value: "Active", color: "green" },
    { value: "Lost", color: "red" },
  ],
};

function client(id: number, values: Partial<Client>): Client {
  return { id, createdAt: "", updatedAt: "", lastVisit: null, nextVisit: null, ...values };
}

describe("visitEvents", () => {
  it("makes one event per planned visit, all-day for a bare date", () => {
    const events = visitEvents(
      [name, status],
      [
        client(3, { f1: "Anna", f2: "Active", nextVisit: "2024-03-05" }),
        client(2, { f1: "Karl", nextVisit: null }),
        client(1, { f2: "Lost", nextVisit: "2024-03-05T14:30" }),
      ],
    );
    expect(events).toEqual([
      { id: "3", title: "Anna", start: "2024-03-05", allDay: true, backgroundColor: "#16a34a", borderColor: "#16a34a", extendedProps: { clientId: 3 } },
      { id: "1", title: "Client #1", start: "2024-03-05T14:30", allDay: false, backgroundColor: "#dc2626", borderColor: "#dc2626", extendedProps: { clientId: 1 } },
    ]);
  });

  it.each<[string, Field[], Partial<Client>, string]>([
    ["a matching option", [name, status], { f2: "Lost" }, "red"],
    ["a removed option", [name, status], { f2: "Retired" }, "blue"],
    ["no value", [name, status], {}, "blue"],
    ["no drop-down field", [name], { f2: "Lost" }, "blue"],
  ])("colours %s", (_, fields, values, color) => {
    expect(statusColor(fields, client(1, values))).toBe(color);
  });
});
