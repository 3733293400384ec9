// A chosen CSV file as the import screen works with it: read once up to its
// review (the parsed file and the column plans), then asked for each column's
// count of cells that won't convert while the columns are checked, and for
// the import rows at the end. The review is shown before the counts: they
// walk every cell again and arrive a moment later.
//
// A large file takes seconds to read and holds millions of cells, so the page
// hands it to a worker (csvRead.worker.ts) that reads it and keeps the cells;
// the page gets the outline and the answers only, and stays responsive. Where
// there are no workers (tests), the same steps run on the page's thread.
import { readCsvFile, type CsvEncoding, type ParsedCsv } from "./csv";
import { buildImportRows, columnProblems, type BuiltImport } from "./csvConvert";
import { analyseColumns, type ColumnPlan } from "./csvGuess";
import type { Field } from "./types";

/** What the review shows of a file without its cells. */
export interface CsvOutline {
  headers: string[];
  rowCount: number;
  delimiter: string;
  encoding: CsvEncoding;
  plans: ColumnPlan[];
}

/** What a column's count of unreadable cells depends on (not its label). */
export function problemKey(plan: ColumnPlan): string {
  return `${plan.index}|${plan.include}|${plan.kind}|${plan.use}`;
}

/** A file read: its parsed form and outline. `progress` hears the share done, 0 to 1. */
export function readCsvBytes(
  bytes: Uint8Array,
  progress: (share: number) => void = () => {},
): { parsed: ParsedCsv; outline: CsvOutline } {
  const parsed = readCsvFile(bytes, (share) => progress(0.05 + 0.65 * share));
  if (parsed.rows.length === 0) throw new Error("The file has column names but no rows.");
  const plans = analyseColumns(
    parsed.headers,
    parsed.rows.map((row) => row.cells),
  );
  progress(1);
  const { headers, rows, delimiter, encoding } = parsed;
  return { parsed, outline: { headers, rowCount: rows.length, delimiter, encoding, plans } };
}

export interface CsvReader {
  outline: CsvOutline;
  /** The count for a plan's current reading; a number when it is at hand. */
  problemCount(plan: ColumnPlan): number | Promise<number>;
  /** `buildImportRows` over every row of the file. */
  importRows(fieldColumns: ColumnPlan[], visitColumns: ColumnPlan[], fields: Field[]): Promise<BuiltImport>;
  /** Lets the file's cells go. */
  close(): void;
}

/** Requests the page sends the worker, and the worker's messages back. */
export type CsvRequest =
  | { kind: "read"; file: File }
  | { kind: "problems"; id: number; plan: ColumnPlan }
  | { kind: "import"; id: number; fieldColumns: ColumnPlan[]; visitColumns: ColumnPlan[]; fields: Field[] };

export type CsvAnswer =
  | { kind: "progress"; share: number }
  | { kind: "read"; outline: CsvOutline }
  | { kind: "answer"; id: number; value: unknown }
  | { kind: "failed"; id: number; message: string };

function readHere(bytes: Uint8Array, progress: (share: number) => void): CsvReader {
  let { parsed, outline } = readCsvBytes(bytes, progress);
  return {
    outline,
    problemCount: (plan) => columnProblems(plan, parsed.rows).length,
    importRows: async (fieldColumns, visitColumns, fields) => buildImportRows(fieldColumns, visitColumns, parsed.rows, fields),
    close: () => {
      parsed = { ...parsed, rows: [] };
    },
  };
}

function readInWorker(file: File, progress: (share: number) => void): Promise<CsvReader> {
  const worker = new Worker(new URL("./csvRead.worker.ts", import.meta.url), { type: "module" });
  const pending = new Map<number, { resolve: (value: unknown) => void; reject: (failure: Error) => void }>();
  let nextId = 1;
  const ask = <T,>(request: { kind: "problems"; plan: ColumnPlan } | Omit<Extract<CsvRequest, { kind: "import" }>, "id">) =>
    new Promise<T>((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
      worker.postMessage({ ...request, id } satisfies CsvRequest);
    });
  const close = () => {
    worker.terminate();
    for (const { reject } of pending.values()) reject(new Error("The file was closed."));
    pending.clear();
  };

  return new Promise<CsvReader>((resolve, reject) => {
    worker.onmessage = (event: MessageEvent<CsvAnswer>) => {
      const answer = event.data;
      switch (answer.kind) {
        case "progress":
          progress(answer.share);
          return;
        case "read":
          resolve({
            outline: answer.outline,
            problemCount: (plan) => ask<number>({ kind: "problems", plan }),
            importRows: (fieldColumns, visitColumns, fields) =>
              ask<BuiltImport>({ kind: "import", fieldColumns, visitColumns, fields }),
            close,
          });
          return;
        default: {
          const waiting = pending.get(answer.id);
          pending.delete(answer.id);
          if (answer.kind === "answer") waiting?.resolve(answer.value);
          else if (waiting) waiting.reject(new Error(answer.message));
          // Id 0 is the reading itself.
          else if (answer.id === 0) {
            close();
            reject(new Error(answer.message));
          }
        }
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      close();
      reject(new Error(event.message || "Something went wrong."));
    };
    worker.postMessage({ kind: "read", file } satisfies CsvRequest);
  });
}

/** Reads a chosen file; fails with a text. */
export async function openCsvFile(file: File, progress: (share: number) => void = () => {}): Promise<CsvReader> {
  if (typeof Worker === "undefined") return readHere(new Uint8Array(await file.arrayBuffer()), progress);
  return readInWorker(file, progress);
}
