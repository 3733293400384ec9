// Reads one chosen CSV file off the page's thread and keeps its cells, so
// that the window stays responsive, shows how far the reading got, and never
// holds the millions of cells itself (see csvRead.ts).
import type { ParsedCsv } from "./csv";
import { buildImportRows, columnProblems } from "./csvConvert";
import { readCsvBytes, type CsvAnswer, type CsvRequest } from "./csvRead";

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<CsvRequest>) => void) | null;
  postMessage: (message: CsvAnswer) => void;
};

const failureText = (failure: unknown) => (failure instanceof Error ? failure.message : String(failure));

let parsed: ParsedCsv | null = null;

async function read(file: File) {
  try {
    scope.postMessage({ kind: "progress", share: 0 });
    const bytes = new Uint8Array(await file.arrayBuffer());
    // Whole per cents: a message for each step would only keep the page busy.
    let sent = 0;
    const read = readCsvBytes(bytes, (share) => {
      const cents = Math.floor(share * 100);
      if (cents > sent) {
        sent = cents;
        scope.postMessage({ kind: "progress", share });
      }
    });
    parsed = read.parsed;
    scope.postMessage({ kind: "read", outline: read.outline });
  } catch (failure) {
    scope.postMessage({ kind: "failed", id: 0, message: failureText(failure) });
  }
}

scope.onmessage = (event) => {
  const request = event.data;
  if (request.kind === "read") {
    void read(request.file);
    return;
  }
  try {
    if (!parsed) throw new Error("The file isn't read yet.");
    const value =
      request.kind === "problems"
        ? columnProblems(request.plan, parsed.rows).length
        : buildImportRows(request.fieldColumns, request.visitColumns, parsed.rows, request.fields);
    scope.postMessage({ kind: "answer", id: request.id, value });
  } catch (failure) {
    scope.postMessage({ kind: "failed", id: request.id, message: failureText(failure) });
  }
};
