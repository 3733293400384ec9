import { describe, expect, it } from "vitest";
import { chooseDelimiter, decodeCsvBytes, parseCsv, readCsvFile } from "./csv";

const utf8 = (text: string) => new TextEncoder().encode(text);

describe("decodeCsvBytes", () => {
  it.each([
    ["plain UTF-8", utf8("Vārds;Tālr."), "Vārds;Tālr.", "UTF-8"],
    ["UTF-8 with a byte-order mark", new Uint8Array([0xef, 0xbb, 0xbf, ...utf8("Name")]), "Name", "UTF-8"],
    // "Vārds;Tālr." and "Šķ" in Windows-1257: a UTF-8 decoder refuses 0xE2 0x72.
    [
      "Windows-1257 Latvian letters",
      new Uint8Array([0x56, 0xe2, 0x72, 0x64, 0x73, 0x3b, 0x54, 0xe2, 0x6c, 0x72, 0x2e, 0x20, 0xd0, 0xed]),
      "Vārds;Tālr. Šķ",
      "Windows-1257",
    ],
    ["an unassigned Windows-1257 byte", new Uint8Array([0x41, 0xa1, 0xff]), "A\ufffd˙", "Windows-1257"],
    // Plain ASCII takes its own way: every byte below 0x80 as it is.
    ["every ASCII byte", Uint8Array.from({ length: 128 }, (_, i) => i), String.fromCharCode(...Array(128).keys()), "UTF-8"],
    ["ASCII seen through an unaligned view", utf8("xName,Phone\n").subarray(1), "Name,Phone\n", "UTF-8"],
    ["a UTF-8 letter after whole words of ASCII", utf8("abcdefgh;ā"), "abcdefgh;ā", "UTF-8"],
    ["a UTF-8 letter in an unaligned view", utf8("xabcdefgā").subarray(1), "abcdefgā", "UTF-8"],
    [
      "a Windows-1257 byte far into ASCII",
      new Uint8Array([...utf8("a".repeat(9001)), 0xe2, ...utf8("bcd")]),
      `${"a".repeat(9001)}ābcd`,
      "Windows-1257",
    ],
  ])("%s", (_name, bytes, text, encoding) => {
    expect(decodeCsvBytes(bytes)).toEqual({ text, encoding });
  });
});

describe("chooseDelimiter", () => {
  it.each([
    ["comma file", "a,b,c\n1,2,3\n", ","],
    ["semicolon file with commas in some cells", "Name;Notes;City\nAnna;hi, there;Rīga\nBen;x;Y\nCid;a,b,c;Z", ";"],
    ["tab file", "a\tb\n1\t2", "\t"],
    ["bar file", "a|b|c\n1|2|3", "|"],
    ["one column: no candidate splits the first line", "Name\nAnna\nBen", ","],
    ["empty text", "", ","],
    ["delimiter inside quotes is not counted", '"a;b";c\n"d;e";f', ";"],
    // Comma: 2 cells on line 1, 3 on line 2 (score 102); semicolon: 3 and 3 (score 203).
    ["consistency beats the column count", "a,b;c;d\ne,f,g;h;i", ";"],
    // Equal scores: the earlier candidate wins.
    ["ties go to the earlier candidate", "a,b;c\nd,e;f", ","],
    ["CRLF line ends", "a;b\r\n1;2\r\n", ";"],
    // Comma: 3 cells, then 1 and 1 (score 103); semicolon: 2 on every line (302).
    ["three consistent lines beat more columns on one", "Name,Phone,City;Notes\nAnn;1\nBen;2", ";"],
    // Taken literally the semicolons would give 3 consistent cells (203) against the comma's 202.
    ["quotes hide the delimiters they enclose", '"a;b;c",d\n"e;f;g",h', ","],
  ])("%s", (_name, text, delimiter) => {
    expect(chooseDelimiter(text)).toBe(delimiter);
  });

  it("samples only the first ten lines, blank ones using up places", () => {
    // Lines 2 to 10 blank: only line 1 is sampled, so comma (3 columns) wins
    // although every later line is semicolon-separated.
    const text = "a,b,c\n" + "\n".repeat(9) + "x;y\n".repeat(20);
    expect(chooseDelimiter(text)).toBe(",");
  });

  // The first line splits into 3 at commas and 2 at semicolons, so semicolon
  // wins only with more consistent lines than comma: one line more or fewer in
  // the sample, or a blank line topped up, turns the answer round.
  const head = "a,b,c;d\n";
  const commas = (n: number) => "x,y,z\n".repeat(n);
  const semicolons = (n: number) => "x;y\n".repeat(n);
  it.each([
    ["the tenth line counts, the eleventh doesn't", head + commas(4) + semicolons(5) + commas(20), ";"],
    ["a blank line among the ten is not replaced", head + commas(4) + "\n" + semicolons(4) + semicolons(20), ","],
  ])("%s", (_name, text, delimiter) => {
    expect(chooseDelimiter(text)).toBe(delimiter);
  });
});

describe("parseCsv", () => {
  it.each([
    ["simple records", "a,b\nc,d", [[1, ["a", "b"]], [2, ["c", "d"]]]],
    ["final line end adds no record", "a,b\n", [[1, ["a", "b"]]]],
    ["trailing delimiter keeps an empty last cell", "a,\n", [[1, ["a", ""]]]],
    ["quoted cell with the delimiter", '"a,b",c', [[1, ["a,b", "c"]]]],
    ["doubled quotes inside quotes", '"say ""hi""",x', [[1, ['say "hi"', "x"]]]],
    ["quote in the middle of an unquoted cell", 'ab"c"d,e', [[1, ['ab"c"d', "e"]]]],
    ["text after a closing quote stays in the cell", '"ab"cd,e', [[1, ["abcd", "e"]]]],
    ["a quote after the closing quote is ordinary", '"ab"c"d",e', [[1, ['abc"d"', "e"]]]],
    ["empty quoted cell", '"",x', [[1, ["", "x"]]]],
    ["blank line is an empty record", "a\n\nb", [[1, ["a"]], [2, [""]], [3, ["b"]]]],
    ["CRLF and LF mixed", "a\r\nb\nc\r\nd", [[1, ["a"]], [2, ["b"]], [3, ["c"]], [4, ["d"]]]],
    ["a lone CR ends a record", "a\rb", [[1, ["a"]], [2, ["b"]]]],
    [
      "a quoted line break counts for the next record's line",
      'n,note\nA,"one\ntwo\nthree"\nB,x',
      [[1, ["n", "note"]], [2, ["A", "one\ntwo\nthree"]], [5, ["B", "x"]]],
    ],
    ["CR inside quotes stays and counts no line", '"a\rb"\nc', [[1, ["a\rb"]], [2, ["c"]]]],
    ["CRLF inside quotes counts one line", '"a\r\nb"\nc', [[1, ["a\r\nb"]], [3, ["c"]]]],
    ["an unclosed quote runs to the end", 'a,"b\nc,d\ne', [[1, ["a", "b\nc,d\ne"]]]],
    ["an unclosed quote with a doubled quote", '"a""b', [[1, ['a"b']]]],
    ["blanks before a quote make it ordinary", ' "a,b"', [[1, [' "a', 'b"']]]],
    ["semicolon delimiter leaves commas alone", "a,b;c", [[1, ["a,b", "c"]]]],
    ["empty text", "", []],
  ] as const)("%s", (_name, text, expected) => {
    const delimiter = text.includes(";") ? ";" : ",";
    expect(parseCsv(text, delimiter)).toEqual(expected.map(([line, cells]) => ({ line, cells })));
  });
});

describe("readCsvFile", () => {
  it("trims, shapes rows to the headers and drops blank records", () => {
    const parsed = readCsvFile(utf8(" ; \n Name ; Phone \n\nAnna;123;extra\n ; \nBen\n"));
    expect(parsed).toEqual({
      headers: ["Name", "Phone"],
      rows: [
        { line: 4, cells: ["Anna", "123"] },
        { line: 6, cells: ["Ben", ""] },
      ],
      delimiter: ";",
      encoding: "UTF-8",
    });
  });

  it("reads a Windows-1257 semicolon file with its letters", () => {
    // "Vārds;Pilsēta\r\nŪna;Rīga\r\n" in Windows-1257.
    const bytes = new Uint8Array([
      0x56, 0xe2, 0x72, 0x64, 0x73, 0x3b, 0x50, 0x69, 0x6c, 0x73, 0xe7, 0x74, 0x61, 0x0d, 0x0a, 0xdb, 0x6e,
      0x61, 0x3b, 0x52, 0xee, 0x67, 0x61, 0x0d, 0x0a,
    ]);
    expect(readCsvFile(bytes)).toEqual({
      headers: ["Vārds", "Pilsēta"],
      rows: [{ line: 2, cells: ["Ūna", "Rīga"] }],
      delimiter: ";",
      encoding: "Windows-1257",
    });
  });

  it("trims quoted cells and blanks of any kind, and drops records of blanks only", () => {
    const parsed = readCsvFile(utf8('Name,City\n" Anna ",\u00a0Rīga\t\n"  "  ,x\n" ", \u3000\nBen ,"Cēsis\n"\n'));
    expect(parsed.rows).toEqual([
      { line: 2, cells: ["Anna", "Rīga"] },
      { line: 3, cells: ["", "x"] },
      { line: 5, cells: ["Ben", "Cēsis"] },
    ]);
  });

  it("drops the byte-order mark from the first header", () => {
    const parsed = readCsvFile(new Uint8Array([0xef, 0xbb, 0xbf, ...utf8('"Name",x\nA,1')]));
    expect(parsed.headers).toEqual(["Name", "x"]);
  });

  it.each([
    ["no bytes", new Uint8Array()],
    ["only blank records", utf8(" \n,,\r\n , \n\t\n")],
  ])("fails on %s", (_name, bytes) => {
    expect(() => readCsvFile(bytes)).toThrow("The file is empty.");
  });
});

describe("a large file", () => {
  // Per-character string building once made a file this size take minutes; how fast
  // it parses now is the window benchmark's to say (its CSV import beside a plain split).
  it("parses 50,000 rows, quoted cells with commas among them", () => {
    const lines = ["Name,Phone,Email,Notes,Visit"];
    for (let i = 0; i < 50_000; i++) {
      lines.push(
        `Client ${i},+371 2000 ${String(i).padStart(4, "0")},c${i}@example.com,"Note, with comma ${i}",2024-03-05`,
      );
    }
    const rows = parseCsv(lines.join("\r\n"), ",");
    expect(rows).toHaveLength(50_001);
    expect(rows[50_000]).toEqual({
      line: 50_001,
      cells: ["Client 49999", "+371 2000 49999", "c49999@example.com", "Note, with comma 49999", "2024-03-05"],
    });
  }, 60_000);
});
