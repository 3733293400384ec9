// Reading a client list exported from a spreadsheet: bytes to text, the
// delimiter, and the records with the line each starts on.
//
// The parser is our own because its rules are not those of a general CSV
// library: a record ends at any line end outside quotes (LF, CR or CRLF, mixed
// freely), text after a closing quote stays in the same cell, a quote inside an
// unquoted cell is an ordinary character, and every record remembers the file
// line it starts on so that problems can name it. Cells are cut out of the
// text with slice(), never grown one character at a time, so a 50 MB file
// parses in seconds, within a small factor of a plain split of the text.

export type CsvEncoding = "UTF-8" | "Windows-1257";

export interface CsvRow {
  /** File line (from 1) on which the record starts; line breaks inside quoted cells count. */
  line: number;
  /** Exactly one trimmed cell per header; missing cells are empty. */
  cells: string[];
}

export interface ParsedCsv {
  headers: string[];
  rows: CsvRow[];
  delimiter: string;
  encoding: CsvEncoding;
}

export interface CsvRecord {
  line: number;
  cells: string[];
}

export const csvDelimiters = [",", ";", "\t", "|"] as const;

const sampleLineCount = 10;

const QUOTE = 0x22;
const LF = 0x0a;
const CR = 0x0d;

/**
 * Strict UTF-8 first (a leading byte-order mark is dropped); bytes that are
 * not valid UTF-8 are taken as Windows-1257, the code page Latvian exports
 * use. That decoding accepts any byte, so this never fails.
 */
export function decodeCsvBytes(bytes: Uint8Array): { text: string; encoding: CsvEncoding } {
  // Plain ASCII reads the same in every one of these encodings; a single-byte
  // decoder makes a string of one byte per character at once, where the
  // UTF-8 one builds it at two bytes per character and more slowly.
  if (isAscii(bytes)) return { text: new TextDecoder("windows-1252").decode(bytes), encoding: "UTF-8" };
  try {
    const text = new TextDecoder("utf-8", { fatal: true }).decode(bytes);
    return { text, encoding: "UTF-8" };
  } catch {
    return { text: new TextDecoder("windows-1257").decode(bytes), encoding: "Windows-1257" };
  }
}

function isAscii(bytes: Uint8Array): boolean {
  let i = 0;
  if (bytes.byteOffset % 4 === 0) {
    const words = new Uint32Array(bytes.buffer, bytes.byteOffset, bytes.length >> 2);
    for (let w = 0; w < words.length; w += 1024) {
      let any = 0;
      const end = Math.min(words.length, w + 1024);
      for (let k = w; k < end; k++) any |= words[k];
      if (any & 0x80808080) return false;
    }
    i = words.length << 2;
  }
  for (; i < bytes.length; i++) if (bytes[i] & 0x80) return false;
  return true;
}

/** Cells in one sample line when split at `delimiter`; every quote toggles "inside". */
function sampleCellCount(line: string, delimiter: string): number {
  const d = delimiter.charCodeAt(0);
  let count = 1;
  let inside = false;
  for (let i = 0; i < line.length; i++) {
    const c = line.charCodeAt(i);
    if (c === QUOTE) inside = !inside;
    else if (c === d && !inside) count++;
  }
  return count;
}

/** The first `count` lines of `text`, split at LF with an optional CR before it. */
function firstLines(text: string, count: number): string[] {
  const lines: string[] = [];
  let start = 0;
  while (lines.length < count && start <= text.length) {
    const lf = text.indexOf("\n", start);
    const end = lf < 0 ? text.length : lf;
    const line = text.slice(start, end);
    lines.push(line.endsWith("\r") ? line.slice(0, -1) : line);
    if (lf < 0) break;
    start = lf + 1;
  }
  return lines;
}

/**
 * Consistency across the first lines counts first, the number of columns
 * breaks ties: score = 100 × (lines with the first line's count) + that count.
 * Blank lines among the first ten use up places; the sample is not topped up.
 */
export function chooseDelimiter(text: string): string {
  const sample = firstLines(text, sampleLineCount).filter((line) => line.trim() !== "");
  let best = ",";
  let bestScore = -1;
  if (sample.length === 0) return best;
  for (const candidate of csvDelimiters) {
    const counts = sample.map((line) => sampleCellCount(line, candidate));
    const first = counts[0];
    if (first < 2) continue;
    const score = 100 * counts.filter((c) => c === first).length + first;
    if (score > bestScore) {
      best = candidate;
      bestScore = score;
    }
  }
  return best;
}

/** Line feeds in text[from, to). */
function countLineFeeds(text: string, from: number, to: number): number {
  let count = 0;
  for (let i = text.indexOf("\n", from); i >= 0 && i < to; i = text.indexOf("\n", i + 1)) count++;
  return count;
}

/**
 * Splits `text` into records of untrimmed cells.
 *
 * A quote opens a quoted part only while the cell is still empty; inside it a
 * doubled quote is one quote and any other quote closes it. Outside quotes
 * the delimiter ends the cell and LF, CR or CRLF ends the record. An unclosed
 * quote runs to the end of the text as one cell, and a final line end adds no
 * empty record.
 *
 * Outside quotes only the delimiter and the line ends matter (a quote that
 * does not start a cell is ordinary text), so the scan jumps between them
 * with indexOf() instead of visiting every character.
 */
export function parseCsv(text: string, delimiter: string, progress?: (share: number) => void): CsvRecord[] {
  return splitRecords(text, delimiter, false, progress);
}

/** parseCsv, with each cell trimmed as it is cut out when `trim` is set. */
function splitRecords(text: string, delimiter: string, trim: boolean, progress?: (share: number) => void): CsvRecord[] {
  const n = text.length;
  const d = delimiter.charCodeAt(0);
  const records: CsvRecord[] = [];
  if (n === 0) return records;
  let cells: string[] = [];
  let line = 1;
  let recordLine = 1;
  // Next position of each stop character at or after the scan; -1 = none left.
  let nextDelimiter = -2;
  let nextLf = -2;
  let nextCr = -2;
  let i = 0;

  for (;;) {
    // A cell starts at i. A closing quote is never followed by another quote
    // (that pair would be a doubled quote), so only the first character can
    // open a quoted part.
    let quoted = "";
    if (i < n && text.charCodeAt(i) === QUOTE) {
      let from = i + 1;
      for (;;) {
        const q = text.indexOf('"', from);
        if (q < 0) {
          line += countLineFeeds(text, from, n);
          quoted += text.slice(from);
          i = n;
          break;
        }
        line += countLineFeeds(text, from, q);
        if (text.charCodeAt(q + 1) === QUOTE) {
          quoted += text.slice(from, q + 1);
          from = q + 2;
        } else {
          quoted += text.slice(from, q);
          i = q + 1;
          break;
        }
      }
    }

    if (nextDelimiter !== -1 && nextDelimiter < i) nextDelimiter = text.indexOf(delimiter, i);
    if (nextLf !== -1 && nextLf < i) nextLf = text.indexOf("\n", i);
    if (nextCr !== -1 && nextCr < i) nextCr = text.indexOf("\r", i);
    let end = n;
    if (nextDelimiter >= 0) end = nextDelimiter;
    if (nextLf >= 0 && nextLf < end) end = nextLf;
    if (nextCr >= 0 && nextCr < end) end = nextCr;
    let cell: string;
    if (quoted !== "") cell = trim ? trimCell(quoted + text.slice(i, end)) : quoted + text.slice(i, end);
    else if (!trim || i === end || (isPrintable(text.charCodeAt(i)) && isPrintable(text.charCodeAt(end - 1)))) cell = text.slice(i, end);
    else cell = text.slice(i, end).trim();

    if (end >= n) {
      if (cell !== "" || cells.length > 0) {
        cells.push(cell);
        records.push({ line: recordLine, cells });
      }
      return records;
    }
    cells.push(cell);
    const stop = text.charCodeAt(end);
    if (stop === d) {
      i = end + 1;
      continue;
    }
    records.push({ line: recordLine, cells });
    if (progress && (records.length & 0x3fff) === 0) progress(end / n);
    cells = [];
    i = end + (stop === CR && text.charCodeAt(end + 1) === LF ? 2 : 1);
    recordLine = ++line;
    if (i >= n) return records;
  }
}

/**
 * `cell.trim()`, without the call for the usual cell that starts and ends in
 * a printable ASCII character (every character trim() removes is either a
 * control character, the blank, or beyond ASCII).
 */
function trimCell(cell: string): string {
  if (cell === "") return cell;
  return isPrintable(cell.charCodeAt(0)) && isPrintable(cell.charCodeAt(cell.length - 1)) ? cell : cell.trim();
}

/** A printable ASCII character other than the blank: one trim() never removes. */
function isPrintable(c: number): boolean {
  return c > 0x20 && c < 0x7f;
}

/**
 * Decodes, chooses the delimiter and parses; fails with "The file is empty."
 * `progress` hears the share done now and then (the parse is most of it).
 */
export function readCsvFile(bytes: Uint8Array, progress?: (share: number) => void): ParsedCsv {
  const { text, encoding } = decodeCsvBytes(bytes);
  progress?.(0.15);
  const delimiter = chooseDelimiter(text);
  // Cells are trimmed as they are cut out: a second pass over millions of
  // them costs about as much as the parse.
  const records = splitRecords(text, delimiter, true, progress && ((share) => progress(0.15 + 0.8 * share))).filter(
    (record) => !record.cells.every((cell) => cell === ""),
  );
  if (records.length === 0) throw new Error("The file is empty.");

  const headers = records[0].cells;
  const width = headers.length;
  // The records become the rows, shaped to the headers in place.
  const rows: CsvRow[] = records;
  rows.shift();
  for (const row of rows) {
    const cells = row.cells;
    if (cells.length > width) cells.length = width;
    while (cells.length < width) cells.push("");
  }
  return { headers, rows, delimiter, encoding };
}
