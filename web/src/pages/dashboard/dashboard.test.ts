import { describe, expect, it } from "vitest";
import type { Client, Field } from "../../lib/types";
import { addedThisMonth, appointmentsOf, bucketsOf, dailyCounts, greeting, moreText, statusRows } from "./dashboard";

function client(id: number, nextVisit: string | null, extra: Partial<Client> = {}): Client {
  return { id, createdAt: "2024-01-01T10:00:00", updatedAt: "", lastVisit: null, nextVisit, ...extra };
}

// Tuesday 5 March 2024, local time.
const now = new Date(2024, 2, 5, 9, 15);

describe("appointment buckets", () => {
  const clients = [
    client(1, "2024-03-05"),
    client(2, "2024-03-05T08:00"), // earlier today: today, not overdue
    client(3, "2024-03-04T23:59"),
    client(4, "2024-03-12"), // 7 days on: the week
    client(5, "2024-03-13"), // 8 days on: neither list, but in the chart
    client(6, "2024-03-06"),
    client(7, "2024-02-01"),
    client(8, null),
  ];
  const sorted = appointmentsOf(clients);
  const b = bucketsOf(sorted, now);

  it.each([
    ["today", b.today, [1, 2]],
    ["week", b.week, [6, 4]],
    ["overdue, latest first", b.overdue, [3, 7]],
  ])("%s", (_name, list, ids) => {
    expect(list.map((a) => a.client.id)).toEqual(ids);
  });

  it("marks timed appointments and counts 14 days for the chart", () => {
    expect(sorted.find((a) => a.client.id === 2)?.timed).toBe(true);
    expect(sorted.find((a) => a.client.id === 1)?.timed).toBe(false);
    const counts = dailyCounts(sorted, now);
    expect(counts).toHaveLength(14);
    expect(counts[0]).toEqual({ day: "2024-03-05", count: 2 });
    expect(counts[8]).toEqual({ day: "2024-03-13", count: 1 });
    expect(counts.reduce((n, d) => n + d.count, 0)).toBe(5);
  });

  it("keeps the list order for equal moments", () => {
    const tie = appointmentsOf([client(9, "2024-03-07T10:00"), client(8, "2024-03-07T10:00")]);
    expect(tie.map((a) => a.client.id)).toEqual([9, 8]);
  });

  it("changes its day at midnight", () => {
    const late = bucketsOf(sorted, new Date(2024, 2, 5, 23, 59));
    const next = bucketsOf(sorted, new Date(2024, 2, 6, 0, 0));
    expect(late.today.map((a) => a.client.id)).toEqual([1, 2]);
    expect(next.today.map((a) => a.client.id)).toEqual([6]);
    expect(next.overdue.map((a) => a.client.id)).toEqual([2, 1, 3, 7]);
  });

  it("spans a month end in the week ahead", () => {
    const eom = bucketsOf(appointmentsOf([client(1, "2024-04-07"), client(2, "2024-04-08")]), new Date(2024, 2, 31, 12));
    expect(eom.week.map((a) => a.client.id)).toEqual([1]);
  });
});

describe("greeting", () => {
  it.each([
    [0, 0, "Good morning"],
    [11, 59, "Good morning"],
    [12, 0, "Good afternoon"],
    [17, 59, "Good afternoon"],
    [18, 0, "Good evening"],
  ])("%i:%i → %s", (h, m, text) => {
    expect(greeting(new Date(2024, 2, 5, h, m))).toBe(text);
  });
});

describe("statistics", () => {
  const status: Field = {
    id: 3,
    key: "f3",
    label: "Status",
    kind: "select",
    required: false,
    showInList: true,
    options: [
      { value: "New", color: "blue" },
      { value: "Active", color: "green" },
      { value: "Inactive", color: "gray" },
    ],
    position: 0,
    archived: false,
  };

  it("counts clients per option, keeps empty options and drops an empty No status", () => {
    const rows = statusRows(status, [client(1, null, { f3: "Active" }), client(2, null, { f3: "Active" })]);
    expect(rows.map((r) => [r.label, r.count])).toEqual([
      ["New", 0],
      ["Active", 2],
      ["Inactive", 0],
    ]);
  });

  it("puts clients without a value under No status and unknown values nowhere", () => {
    const rows = statusRows(status, [client(1, null, { f3: null }), client(2, null, { f3: "Gone" }), client(3, null)]);
    expect(rows.at(-1)).toEqual({ label: "No status", color: null, count: 2 });
    expect(rows.reduce((n, r) => n + r.count, 0)).toBe(2);
  });

  it("counts clients added this month only", () => {
    const clients = [
      client(1, null, { createdAt: "2024-03-01T00:00:00" }),
      client(2, null, { createdAt: "2024-02-29T23:59:59", lastVisit: "2024-03-04" }),
    ];
    expect(addedThisMonth(clients, now)).toBe(1);
  });

  it.each([
    [12, 10, "and 2 more"],
    [10, 10, ""],
    [7, 6, "and 1 more"],
  ])("%i rows over a limit of %i", (total, limit, text) => {
    expect(moreText(total, limit)).toBe(text);
  });
});
