import { afterEach, describe, expect, it, vi } from "vitest";
import { buildImportRows, columnFieldInput, columnProblems } from "./csvConvert";
import { openCsvFile, readCsvBytes, type CsvReader } from "./csvRead";
import type { Field } from "./types";

// "Vārds;E-pasts;Vizīte" and two rows in Windows-1257: 0xE2 is "ā", 0xEE "ī".
const win1257 = new Uint8Array([
  ...[0x56, 0xe2, 0x72, 0x64, 0x73, 0x3b, 0x45, 0x2d, 0x70, 0x61, 0x73, 0x74, 0x73, 0x3b],
  ...[0x56, 0x69, 0x7a, 0xee, 0x74, 0x65, 0x0a],
  ...new TextEncoder().encode("Anna;anna@b.lv;05.03.2024\nBen;no address;2024-13-01\n"),
]);

// jsdom's File has no arrayBuffer(); the web view's has.
function csvFile(bytes: Uint8Array<ArrayBuffer>): File {
  const file = new File([bytes], "clients.csv", { type: "text/csv" });
  return Object.assign(file, { arrayBuffer: async () => bytes.slice().buffer });
}

// The fields complete_setup would have made for the file's field columns.
function createdFields(reader: CsvReader): { fieldColumns: CsvReader["outline"]["plans"]; fields: Field[] } {
  const fieldColumns = reader.outline.plans.filter((p) => p.include && p.use === "field");
  const fields = fieldColumns.map((plan, i): Field => {
    const input = columnFieldInput(plan);
    return { id: i + 1, key: `f${i + 1}`, position: i, archived: false, ...input };
  });
  return { fieldColumns, fields };
}

// A worker run on the page's own thread: the real worker module, whose every
// message crosses as a structured clone, as between threads.
class InPageWorker {
  static made: InPageWorker[] = [];
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  terminated = false;
  private scope = {
    onmessage: null as ((event: MessageEvent) => void) | null,
    postMessage: (message: unknown) => {
      const data = structuredClone(message);
      setTimeout(() => {
        if (!this.terminated) this.onmessage?.({ data } as MessageEvent);
      });
    },
  };
  private loaded: Promise<unknown>;

  constructor(url: URL, options: WorkerOptions) {
    expect([url.pathname.endsWith("/csvRead.worker.ts"), options]).toEqual([true, { type: "module" }]);
    InPageWorker.made.push(this);
    const page = globalThis.self;
    globalThis.self = this.scope as unknown as typeof globalThis.self;
    vi.resetModules();
    this.loaded = import("./csvRead.worker").finally(() => {
      globalThis.self = page;
    });
  }

  postMessage(message: unknown) {
    void this.loaded.then(() => this.scope.onmessage?.({ data: message } as MessageEvent));
  }

  terminate() {
    this.terminated = true;
  }
}

afterEach(() => {
  InPageWorker.made = [];
});

describe.each([
  ["on the page's thread", false],
  ["in the worker", true],
])("openCsvFile %s", (_where, inWorker) => {
  afterEach(() => vi.unstubAllGlobals());
  const open = (bytes: Uint8Array<ArrayBuffer>, progress?: (share: number) => void) => {
    vi.stubGlobal("Worker", inWorker ? InPageWorker : undefined);
    return openCsvFile(csvFile(bytes), progress);
  };

  it("decodes the file, reports its progress to the end and hands back what it read", async () => {
    const shares: number[] = [];
    const reader = await open(win1257, (share) => shares.push(share));
    expect(InPageWorker.made).toHaveLength(inWorker ? 1 : 0);
    expect(reader.outline).toEqual(readCsvBytes(win1257).outline);
    expect(reader.outline).toMatchObject({
      headers: ["Vārds", "E-pasts", "Vizīte"],
      rowCount: 2,
      delimiter: ";",
      encoding: "Windows-1257",
    });
    expect(shares.length).toBeGreaterThan(0);
    expect(shares.at(-1)).toBe(1);
    expect(shares).toEqual([...shares].sort((a, b) => a - b));

    const { parsed } = readCsvBytes(win1257);
    const email = reader.outline.plans[1];
    expect(await reader.problemCount(email)).toBe(columnProblems(email, parsed.rows).length);
    expect(await reader.problemCount(email)).toBe(1);
    const { fieldColumns, fields } = createdFields(reader);
    const built = await reader.importRows(fieldColumns, [], fields);
    expect(built).toEqual(buildImportRows(fieldColumns, [], parsed.rows, fields));
    expect(built.problems).toEqual(['Line 3: "no address" isn\'t an email address']);
    reader.close();
    expect(InPageWorker.made.every((w) => w.terminated)).toBe(true);
  });

  it.each([
    ["an empty file", "", "The file is empty."],
    ["column names without rows", "Name;Phone\n\n", "The file has column names but no rows."],
  ])("fails on %s", async (_name, text, message) => {
    await expect(open(new TextEncoder().encode(text))).rejects.toThrow(message);
  });

  it("fails a question asked with fields that don't match the columns", async () => {
    const reader = await open(win1257);
    const { fieldColumns, fields } = createdFields(reader);
    const built = reader.importRows(fieldColumns, [], fields.slice(1));
    await expect(built).rejects.toThrow();
    reader.close();
  });
});
