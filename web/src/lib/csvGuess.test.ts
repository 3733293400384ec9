import { describe, expect, it } from "vitest";
import { convertCell } from "./csvConvert";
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
    // A code with a leading zero is no number, and neither is its column;
    // decimals below one and phones are what they were.
    ["Postcode", ["01067", "06108", "10115"], "text"],
    ["Postcode", ["10115", "80331", "04109"], "text"],
    ["Postcode", ["01067", "10115", "01067", "10115"], "select"],
    ["Code", ["007", "12", "-3"], "text"],
    ["Code", ["00"], "text"],
    ["Discount", ["0,5", "0.25", "0", "-0,75"], "number"],
    ["Contact", ["0351 4912345", "0201234"], "phone"],
    ["Contact", ["0201234", "01067"], "text"],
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
        decimalMark: null,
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
        decimalMark: null,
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
        decimalMark: null,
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
        decimalMark: null,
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
        decimalMark: null,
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
        decimalMark: null,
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

describe("one file, one convention", () => {
  /** Each column's label and its cells as the import converts them. */
  function read(headers: string[], rows: string[][]) {
    const plans = analyseColumns(headers, rows);
    return Object.fromEntries(
      plans.map((plan) => [
        plan.label,
        rows.map((row) => {
          const converted = convertCell(plan, row[plan.index]);
          return converted.ok ? converted.value : "✗";
        }),
      ]),
    );
  }

  it.each([
    [
      "the birthdays' month-first order holds for the visits",
      ["Name", "Birthday", "Last visit", "Next visit"],
      [
        ["Amy", "12/25/1985", "01/03/2025 10:00", "02/11/2026 9:30"],
        ["Bob", "07/04/1990", "03/05/2025 14:15", ""],
      ],
      {
        Name: ["Amy", "Bob"],
        Birthday: ["1985-12-25", "1990-07-04"],
        "Last visit": ["2025-01-03T10:00", "2025-03-05T14:15"],
        "Next visit": ["2026-02-11T09:30", null],
      },
    ],
    [
      "a day-first column makes the others day first",
      ["Name", "Joined", "Seen"],
      [
        ["Amy", "25.12.2019", "01.03.25"],
        ["Bob", "04.07.2020", "12.11.24"],
      ],
      { Name: ["Amy", "Bob"], Joined: ["2019-12-25", "2020-07-04"], Seen: ["2025-03-01", "2024-11-12"] },
    ],
    [
      "two deciding columns that disagree leave the others day first",
      ["Name", "Birthday", "Joined", "Seen"],
      [
        ["Amy", "12/25/1985", "25/12/2019", "01/03/2025"],
        ["Bob", "07/04/1990", "04/07/2020", "12/11/2024"],
      ],
      {
        Name: ["Amy", "Bob"],
        Birthday: ["1985-12-25", "1990-07-04"],
        Joined: ["2019-12-25", "2020-07-04"],
        Seen: ["2025-03-01", "2024-11-12"],
      },
    ],
    [
      "no column decides: day first",
      ["Name", "Birthday", "Seen"],
      [["Amy", "01/02/1985", "03/04/2025 10:00"]],
      { Name: ["Amy"], Birthday: ["1985-02-01"], Seen: ["2025-04-03T10:00"] },
    ],
    [
      // 20-30-40 has a first number above 12, but no date in it.
      "a column that isn't all dates decides nothing",
      ["Name", "Code", "Birthday", "Seen"],
      [
        ["Amy", "20-30-40", "12/25/1985", "01/03/2025"],
        ["Bob", "ab", "07/04/1990", "02/04/2025"],
      ],
      {
        Name: ["Amy", "Bob"],
        Code: ["20-30-40", "ab"],
        Birthday: ["1985-12-25", "1990-07-04"],
        Seen: ["2025-01-03", "2025-02-04"],
      },
    ],
    [
      "a comma after thousands dots: the other columns read German",
      ["Name", "Balance", "Bonus", "Weight"],
      [
        ["Amy", "1.234,50", "1.234", "1,250"],
        ["Bob", "-12,00", "12.500", "0,500"],
      ],
      { Name: ["Amy", "Bob"], Balance: [1234.5, -12], Bonus: [1234, 12500], Weight: [1.25, 0.5] },
    ],
    [
      "a dot after thousands commas: the others read with a decimal dot",
      ["Name", "Balance", "Bonus", "Weight"],
      [
        ["Amy", "1,234.50", "1,234", "1.250"],
        ["Bob", "-12.00", "12,500", "0.5"],
      ],
      { Name: ["Amy", "Bob"], Balance: [1234.5, -12], Bonus: [1234, 12500], Weight: [1.25, 0.5] },
    ],
    [
      "no column shows its mark: each value as it reads alone",
      ["Name", "Bonus", "Weight"],
      [
        ["Amy", "1.234", "1,250"],
        ["Bob", "12,5", "0,5"],
      ],
      { Name: ["Amy", "Bob"], Bonus: [1.234, 12.5], Weight: [1250, 0.5] },
    ],
    [
      "columns that show both marks decide nothing",
      ["Name", "Balance", "Credit", "Bonus"],
      [
        ["Amy", "1.234,50", "1,234.50", "1.234"],
        ["Bob", "1", "2", "12.500"],
      ],
      { Name: ["Amy", "Bob"], Balance: [1234.5, 1], Credit: [1234.5, 2], Bonus: [1.234, 12.5] },
    ],
    [
      "a text column's figures decide nothing",
      ["Name", "Amount", "Bonus"],
      [
        ["Amy", "1.234,50", "1.234"],
        ["Bob", "see notes", "12.500"],
      ],
      { Name: ["Amy", "Bob"], Amount: ["1.234,50", "see notes"], Bonus: [1.234, 12.5] },
    ],
  ])("%s", (_name, headers, rows, expected) => {
    expect(read(headers, rows)).toEqual(expected);
  });
});
