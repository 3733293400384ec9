// The client lists in this folder as their spreadsheets hold them: the cells'
// real dates and numbers with the number formats they are shown in. make.mjs
// has LibreOffice save each as CSV; the window's check imports those files
// and expects these values back, client for client.

// Each sheet: the CSV file LibreOffice writes of it, its field separator, how
// the import should read each column (a field kind, or the last or next
// visit), and its rows, the first holding the column names.
// Cells: a string is a text cell, { date } a date or date-time cell, { float }
// a number; `style` names the cell's number format below.
export const str = (text) => ({ text });
export const date = (value, style) => ({ date: value, style });
export const float = (value, style) => ({ float: value, style });

// Number formats, as the sheet's language writes them.
export const formats = {
  // German short date with a two-digit year: 04.03.85, the language's default.
  deShortDate: `<number:date-style style:name="deShortDate" number:language="de" number:country="DE">
    <number:day number:style="long"/><number:text>.</number:text><number:month number:style="long"/>
    <number:text>.</number:text><number:year/></number:date-style>`,
  deShortDateTime: `<number:date-style style:name="deShortDateTime" number:language="de" number:country="DE">
    <number:day number:style="long"/><number:text>.</number:text><number:month number:style="long"/>
    <number:text>.</number:text><number:year/><number:text> </number:text>
    <number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/></number:date-style>`,
  usDate: `<number:date-style style:name="usDate" number:language="en" number:country="US">
    <number:month number:style="long"/><number:text>/</number:text><number:day number:style="long"/>
    <number:text>/</number:text><number:year number:style="long"/></number:date-style>`,
  usDateTime: `<number:date-style style:name="usDateTime" number:language="en" number:country="US">
    <number:month number:style="long"/><number:text>/</number:text><number:day number:style="long"/>
    <number:text>/</number:text><number:year number:style="long"/><number:text> </number:text>
    <number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/></number:date-style>`,
  // 1.234,50
  deMoney: `<number:number-style style:name="deMoney" number:language="de" number:country="DE">
    <number:number number:decimal-places="2" number:min-decimal-places="2" number:min-integer-digits="1" number:grouping="true"/></number:number-style>`,
  // 12.500
  deWhole: `<number:number-style style:name="deWhole" number:language="de" number:country="DE">
    <number:number number:decimal-places="0" number:min-decimal-places="0" number:min-integer-digits="1" number:grouping="true"/></number:number-style>`,
  // 1,250
  deThree: `<number:number-style style:name="deThree" number:language="de" number:country="DE">
    <number:number number:decimal-places="3" number:min-decimal-places="3" number:min-integer-digits="1"/></number:number-style>`,
  // 0,5 and 0,25: the language's standard format
  deGeneral: `<number:number-style style:name="deGeneral" number:language="de" number:country="DE">
    <number:number number:min-integer-digits="1"/></number:number-style>`,
};

export const sheets = [
  {
    // Birthdays in the German short date, a last visit in its date and time.
    file: "two-digit-years-de.csv",
    separator: ";",
    reads: { Name: "text", Birthday: "date", "Last visit": "lastVisit" },
    rows: [
      ["Name", "Birthday", "Last visit"],
      ...[
        ["Anna Krüger", "1985-03-04", "2024-03-05T14:30:00"],
        ["Bernd Vogel", "1999-12-31", "2023-11-20T09:00:00"],
        ["Clara Wendt", "1930-01-01", "2025-01-02T16:45:00"],
        ["Dieter Haas", "1968-07-15", "2024-12-31T08:15:00"],
        ["Eva Brandt", "2000-02-29", "2025-06-01T11:00:00"],
        ["Felix Roth", "2029-12-31", "2024-02-29T10:30:00"],
      ].map(([name, born, seen]) => [str(name), date(born, "deShortDate"), date(seen, "deShortDateTime")]),
    ],
  },
  {
    // A US file: the birthdays show month first (12/25/1985), every visit
    // date has a day of 12 or less.
    file: "date-order-us.csv",
    separator: ",",
    reads: { Name: "text", Birthday: "date", "Member since": "date", "Last visit": "lastVisit", "Next visit": "nextVisit" },
    rows: [
      ["Name", "Birthday", "Member since", "Last visit", "Next visit"],
      ...[
        ["Amy Carter", "1985-12-25", "2019-02-01", "2025-01-03T10:00:00", "2026-02-11T09:30:00"],
        ["Brian Lee", "1990-07-04", "2020-03-04", "2025-03-05T14:15:00", "2026-04-06T11:00:00"],
        ["Carol King", "1978-11-30", "2018-05-06", "2025-02-07T08:45:00", "2026-01-09T15:00:00"],
        ["David Moore", "1965-01-18", "2021-07-08", "2025-04-10T16:30:00", "2026-03-12T10:15:00"],
        ["Ellen Price", "2001-03-09", "2022-09-10", "2025-05-11T09:00:00", "2026-05-02T13:45:00"],
        ["Frank Young", "1988-10-21", "2017-11-12", "2025-06-12T12:00:00", "2026-06-03T08:30:00"],
        ["Grace Hall", "1972-05-05", "2023-12-01", "2025-07-01T17:00:00", "2026-07-04T14:00:00"],
        ["Henry Scott", "1995-08-16", "2016-01-02", "2025-08-02T11:30:00", "2026-08-05T09:00:00"],
      ].map(([name, born, since, seen, next]) => [
        str(name),
        date(born, "usDate"),
        date(since, "usDate"),
        date(seen, "usDateTime"),
        date(next, "usDateTime"),
      ]),
    ],
  },
  {
    // A German file: money with thousands dots and a decimal comma, whole
    // bonuses with thousands dots, weights with three decimals.
    file: "decimal-mark-de.csv",
    separator: ";",
    reads: { Name: "text", Balance: "number", Bonus: "number", Weight: "number" },
    rows: [
      ["Name", "Balance", "Bonus", "Weight"],
      ...[
        ["Anna Krüger", 1234.5, 1234, 1.25],
        ["Bernd Vogel", -12, 12500, 0.5],
        ["Clara Wendt", 0.75, 500, 12],
        ["Dieter Haas", 1000000, 1000, 72.125],
      ].map(([name, balance, bonus, weight]) => [
        str(name),
        float(balance, "deMoney"),
        float(bonus, "deWhole"),
        float(weight, "deThree"),
      ]),
    ],
  },
  {
    // Postcodes and phones typed as text, so their leading zeros stay; a
    // discount and a house number as numbers.
    file: "leading-zeros-de.csv",
    separator: ";",
    reads: { Name: "text", Postcode: "text", Phone: "phone", Discount: "number", House: "number" },
    rows: [
      ["Name", "Postcode", "Phone", "Discount", "House"],
      ...[
        ["Anna Krüger", "01067", "0351 4912345", 0.5, 12],
        ["Bernd Vogel", "06108", "0345 2023456", 0.25, 7],
        ["Clara Wendt", "10115", "030 3012345", 0.5, 101],
        ["Dieter Haas", "80331", "089 2334567", 0.25, 3],
        ["Eva Brandt", "04109", "0341 1234567", 0, 45],
      ].map(([name, postcode, phone, discount, house]) => [
        str(name),
        str(postcode),
        str(phone),
        float(discount, "deGeneral"),
        float(house, "deGeneral"),
      ]),
    ],
  },
];

