import { describe, expect, it } from "vitest";
import { analyseColumns, guessColumnKind, uniqueColumnLabel } from "./csvGuess";

describe("guessColumnKind", () => {
  it.each([
    // header words come before the values
    ["E-mail", ["x"], "email"],
    ["Epasts", [], "email"],
    ["Mobile", ["not a phone"], "phone"],
    ["Tālrunis", ["1"], "phone"],
    ["Piezīmes", ["short"], "longtext"],
    ["Customer notes", ["a"], "longtext"],
    // values
    ["Contact", [], "text"],
    ["Contact", ["", ""], "text"],
    ["Contact", ["a@b.lv", "", "c@d.com"], "email"],
    ["Born", ["2024-03-05", "05.03.24"], "date"],
    ["Seen", ["2024-03-05", "05.03.2024 14:30"], "datetime"],
    // An impossible date still has the shape of a phone number.
    ["Seen", ["2024-03-05", "2024-02-30"], "phone"],
    ["VIP", ["x", "", "", "x"], "boolean"],
    ["VIP", ["Yes", "no", ""], "boolean"],
    ["VIP", ["Jā", "Nē", "jā"], "boolean"],
    ["VIP", ["no"], "boolean"],
    ["VIP", ["yes", "no", "x"], "text"],
    ["Contact", ["12345678", "020 123 45", ""], "phone"],
    ["Amount", ["1234567", "1,5", "-3"], "number"],
    ["Amount", ["1 234,5", "12"], "number"],
    ["About", ["a".repeat(101)], "longtext"],
    ["About", ["line one\nline two"], "longtext"],
    // One long cell is enough, and 100 characters are not long.
    ["About", ["short", "a".repeat(101)], "longtext"],
    ["About", ["short", "line one\nline two"], "longtext"],
    ["About", ["a".repeat(100)], "text"],
    // Yes/no only when every distinct value is a yes or no word.
    ["VIP", ["yes", "maybe"], "text"],
    ["VIP", ["maybe", "no", "maybe", "no"], "select"],
    // A drop-down holds up to 10 values of up to 30 characters.
    ["Level", ["a", "b", "c", "d", "e", "f", "g", "h", "i", "j"].flatMap((v) => [v, v]), "select"],
    ["Level", ["a".repeat(30), "a".repeat(30)], "select"],
    ["Level", ["Gold", "Silver", "Gold", "Silver"], "select"],
    ["Level", ["Gold", "Silver", "Gold"], "text"],
    ["Level", ["a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"].flatMap((v) => [v, v]), "text"],
    ["Level", ["a".repeat(31), "a".repeat(31)], "text"],
    ["City", ["Rīga", "Ventspils", "Cēsis"], "text"],
    // Repeated values are looked at once: a later different one still counts.
    ["Born", ["2024-03-05", "2024-03-05", "soon"], "text"],
    ["Amount", ["12", "12", "12", "twelve"], "select"],
    ["VIP", ["yes", "yes", "no", "no", "maybe"], "text"],
    ["Contact", ["a@b.lv", "a@b.lv", "a.b.lv"], "text"],
  ])("%s %j is %s", (header, cells, kind) => {
    expect(guessColumnKind(header, cells, true)).toBe(kind);
  });

  it("reads dates with the column's day-first choice", () => {
    expect(guessColumnKind("When", ["13/04/2024"], false)).toBe("phone");
    expect(guessColumnKind("When", ["13/04/2024"], true)).toBe("date");
  });
});

describe("uniqueColumnLabel", () => {
  it("numbers repeated labels in any letter case and names blank headers", () => {
    const taken = new Set<string>();
    const labels = ["Phone", "phone", "PHONE", "", "Column 4", " Notes "].map((header, i) =>
      uniqueColumnLabel(header, i, taken),
    );
    expect(labels).toEqual(["Phone", "phone 2", "PHONE 3", "Column 4", "Column 4 2", "Notes"]);
  });

  it("cuts long labels to 60 characters, and to 55 before a number", () => {
    const taken = new Set<string>();
    const long = "ā".repeat(70);
    expect(uniqueColumnLabel(long, 0, taken)).toBe("ā".repeat(60));
    expect(uniqueColumnLabel(long, 1, taken)).toBe(`${"ā".repeat(55)} 2`);
  });

  it("counts characters, not UTF-16 units", () => {
    expect(uniqueColumnLabel("😀".repeat(61), 0, new Set())).toBe("😀".repeat(60));
  });
});

describe("analyseColumns", () => {
  const headers = ["Phone", "Last visit", "Vārds", "Next visit", "phone", "Empty"];
  const rows = [
    ["12345678", "05.03.2024", "Anna", "2024-04-01 10:00", "", ""],
    ["87654321", "", "Ben", "", "020 123 45", ""],
  ];

  it("builds one plan per header with the name column first", () => {
    expect(analyseColumns(headers, rows)).toEqual([
      {
        index: 2,
        include: true,
        label: "Vārds",
        kind: "text",
        use: "field",
        distinct: ["Anna", "Ben"],
        dayFirst: true,
        samples: ["Anna", "Ben"],
      },
      {
        index: 0,
        include: true,
        label: "Phone",
        kind: "phone",
        use: "field",
        distinct: ["12345678", "87654321"],
        dayFirst: true,
        samples: ["12345678", "87654321"],
      },
      {
        index: 1,
        include: true,
        label: "Last visit",
        kind: "date",
        use: "lastVisit",
        distinct: ["05.03.2024"],
        dayFirst: true,
        samples: ["05.03.2024"],
      },
      {
        index: 3,
        include: true,
        label: "Next visit",
        kind: "datetime",
        use: "nextVisit",
        distinct: ["2024-04-01 10:00"],
        dayFirst: true,
        samples: ["2024-04-01 10:00"],
      },
      {
        index: 4,
        include: true,
        label: "phone 2",
        kind: "phone",
        use: "field",
        distinct: ["020 123 45"],
        dayFirst: true,
        samples: ["020 123 45"],
      },
      {
        index: 5,
        include: false,
        label: "Empty",
        kind: "text",
        use: "field",
        distinct: [],
        dayFirst: true,
        samples: [],
      },
    ]);
  });

  it("matches header words on the composed form", () => {
    const decomposed = "Va\u0304rds"; // "Vārds" with a combining macron
    const plans = analyseColumns(["Phone", decomposed], [["12345678", "Anna"]]);
    expect(plans.map((p) => [p.index, p.label, p.kind])).toEqual([
      [1, "Vārds", "text"],
      [0, "Phone", "phone"],
    ]);
  });

  const uses = (headers: string[], cells: string[]) =>
    analyseColumns(headers, [cells])
      .filter((p) => p.use !== "field")
      .map((p) => [p.label, p.use]);

  it.each([
    ["a last word alone makes the last visit", ["Pēdējā", "Date"], ["2024-01-01", "2024-02-02"], [["Pēdējā", "lastVisit"]]],
    [
      "a last-and-visit label beats an earlier last-only label",
      ["Last paid", "Iepriekšējā vizīte"],
      ["2024-01-01", "2024-02-02"],
      [["Iepriekšējā vizīte", "lastVisit"]],
    ],
    [
      "a next word beats a visit word",
      ["Visit", "Termiņš"],
      ["2024-01-01", "2024-02-02"],
      [["Termiņš", "nextVisit"]],
    ],
    [
      "a date-time visit column beats a date one",
      ["Visit", "Appointment"],
      ["2024-01-01", "2024-02-02 10:00"],
      [["Appointment", "nextVisit"]],
    ],
    ["a plain visit date is the next visit", ["Vizīte"], ["2024-01-01"], [["Vizīte", "nextVisit"]]],
    ["non-date columns never hold visits", ["Last visit"], ["soon"], []],
    ["a text column with a last or next word holds no visit", ["Name", "Last name", "Next step"], ["Anna", "Berg", "call"], []],
    [
      "a text column with a last word doesn't hide a date column's visit",
      ["Name", "Last name", "Visit"],
      ["Anna", "Berg", "2024-01-01"],
      [["Visit", "nextVisit"]],
    ],
  ])("%s", (_name, headers, cells, expected) => {
    expect(uses(headers, cells)).toEqual(expected);
  });

  it("falls back to the first included short-text column as the name", () => {
    const plans = analyseColumns(["Phone", "Blank", "City", "Town"], [["12345678", "", "Rīga", "Cēsis"]]);
    expect(plans.map((p) => p.label)).toEqual(["City", "Phone", "Blank", "Town"]);
  });

  it("makes a name-word column short text whatever its values", () => {
    const [first] = analyseColumns(["Amount", "Client"], [["1", "42"], ["2", "43"]]);
    expect([first.label, first.kind]).toEqual(["Client", "text"]);
  });

  it("keeps at most 500 distinct values", () => {
    const rows = Array.from({ length: 600 }, (_, i) => [`v${i}`]);
    const [plan] = analyseColumns(["Code"], rows);
    expect(plan.distinct).toHaveLength(500);
    expect(plan.distinct.at(-1)).toBe("v499");
    expect(plan.samples).toEqual(["v0", "v1", "v2"]);
  });
});
