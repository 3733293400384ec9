import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { setBridge } from "../../lib/bridge";
import { fakeBridge, type Handler } from "../../lib/testBridge";
import type { FieldInput, ImportRow } from "../../lib/types";
import { CsvImport } from "./CsvImport";

// jsdom's Blob has no arrayBuffer(); the web view's has.
if (!Blob.prototype.arrayBuffer) {
  Blob.prototype.arrayBuffer = function (this: Blob) {
    return new Promise<ArrayBuffer>((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result as ArrayBuffer);
      reader.onerror = () => reject(reader.error);
      reader.readAsArrayBuffer(this);
    });
  };
}

afterEach(() => {
  cleanup();
  setBridge(null);
});

/** A native side that keeps the created fields and answers the import. */
function nativeSide(overrides: Record<string, Handler> = {}) {
  let created: FieldInput[] = [];
  const bridge = fakeBridge({
    complete_setup: (args) => {
      if (created.length) throw "Setup is already complete.";
      created = args.fields as FieldInput[];
      return null;
    },
    get_fields: () =>
      created.map((f, i) => ({ ...f, id: i + 1, key: `f${i + 1}`, position: i, archived: false })),
    import_clients: (args) => {
      const rows = args.rows as ImportRow[];
      return { imported: rows.length - 1, skipped: 1, problems: [`Line ${rows[0].line}: Name is required.`] };
    },
    ...overrides,
  });
  setBridge(bridge);
  return bridge;
}

function open() {
  const onBack = vi.fn();
  const onDone = vi.fn();
  render(<CsvImport onBack={onBack} onDone={onDone} />);
  return { onBack, onDone };
}

function choose(file: File) {
  fireEvent.change(screen.getByLabelText("CSV file"), { target: { files: [file] } });
}

const csvFile = (text: string | Uint8Array, name = "clients.csv") => new File([text as BlobPart], name);

const clientsCsv = [
  "Vārds;Tālrunis;Summa;Pēdējā vizīte;Nākamā vizīte",
  "Anna;+371 2000 0001;12,5;05.03.2024;2024-04-05 09:30",
  "Ben;+371 2000 0002;x;;",
  "Cid;+371 2000 0003;y;04.03.2024;",
  "Dan;+371 2000 0004;z;;",
].join("\r\n");

const click = (name: string | RegExp) => fireEvent.click(screen.getByRole("button", { name }));

describe("CsvImport upload", () => {
  it.each([
    ["an empty file", csvFile(" \n \n"), "The file is empty."],
    ["a header without rows", csvFile("Name;Phone\n"), "The file has column names but no rows."],
  ])("refuses %s", async (_name, file, message) => {
    nativeSide();
    open();
    choose(file);
    expect((await screen.findByRole("alert")).textContent).toBe(message);
    screen.getByText("Import clients from a CSV file");
  });

  it("refuses a file over 50 MB before reading it", async () => {
    nativeSide();
    open();
    const file = csvFile("x");
    Object.defineProperty(file, "size", { value: 60 * 1024 * 1024 });
    const read = vi.spyOn(file, "arrayBuffer");
    choose(file);
    expect((await screen.findByRole("alert")).textContent).toBe("That file is larger than 50 MB.");
    expect(read).not.toHaveBeenCalled();
  });

  it.each([
    // "Vārds;Pilsēta\nŪna;Rīga" in Windows-1257
    [
      "a Windows-1257 semicolon file",
      new Uint8Array([0x56, 0xe2, 0x72, 0x64, 0x73, 0x3b, 0x50, 0x69, 0x6c, 0x73, 0xe7, 0x74, 0x61, 0x0a, 0xdb, 0x6e, 0x61, 0x3b, 0x52, 0xee, 0x67, 0x61]),
      "lv.csv: 1 rows, 2 columns (semicolon-separated, Windows-1257).",
    ],
    ["a bar file", new TextEncoder().encode("a|b|c\n1|2|3\n4|5|6"), "lv.csv: 2 rows, 3 columns (|-separated, UTF-8)."],
    ["a tab file", new TextEncoder().encode("a\tb\n1\t2"), "lv.csv: 1 rows, 2 columns (tab-separated, UTF-8)."],
  ])("describes %s in the review line", async (_name, bytes, line) => {
    nativeSide();
    open();
    choose(csvFile(bytes, "lv.csv"));
    await screen.findByText("Check the columns");
    expect(screen.getByText(/-separated/).textContent).toContain(line);
  });

  it("reads the same file again after going back", async () => {
    nativeSide();
    open();
    const file = csvFile(clientsCsv);
    choose(file);
    await screen.findByText("Check the columns");
    click("Back");
    choose(file);
    await screen.findByText("Check the columns");
  });
});

describe("CsvImport review", () => {
  async function review() {
    const bridge = nativeSide();
    const props = open();
    choose(csvFile(clientsCsv));
    await screen.findByText("Check the columns");
    return { bridge, ...props };
  }

  it("shows how each column is read, with the unreadable cells counted", async () => {
    await review();
    expect((screen.getByLabelText("Field name for column 1") as HTMLInputElement).value).toBe("Vārds");
    expect((screen.getByLabelText("Type of Summa") as HTMLSelectElement).value).toBe("text");
    fireEvent.change(screen.getByLabelText("Type of Summa"), { target: { value: "number" } });
    screen.getByText("3 values can't be read as number and will be left empty");
    expect((screen.getByLabelText("Use Pēdējā vizīte as") as HTMLSelectElement).value).toBe("lastVisit");
    expect((screen.getByLabelText("Use Nākamā vizīte as") as HTMLSelectElement).value).toBe("nextVisit");
    expect((screen.getByLabelText("Field name for column 4") as HTMLInputElement).disabled).toBe(true);
    screen.getByText("3 fields, 4 clients");
  });

  it("keeps one column per visit use", async () => {
    await review();
    fireEvent.change(screen.getByLabelText("Use Nākamā vizīte as"), { target: { value: "lastVisit" } });
    expect((screen.getByLabelText("Use Pēdējā vizīte as") as HTMLSelectElement).value).toBe("field");
    screen.getByText("4 fields, 4 clients");
  });

  it("needs at least one client-field column", async () => {
    await review();
    for (const label of ["Vārds", "Tālrunis", "Summa"]) fireEvent.click(screen.getByLabelText(`Import column ${label}`));
    expect(screen.getByRole("alert").textContent).toBe("Choose at least one column to import as a client field.");
    expect((screen.getByRole("button", { name: "Create workspace and import" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("creates the fields, imports the rows and sums up", async () => {
    const { bridge, onDone } = await review();
    fireEvent.change(screen.getByLabelText("Type of Summa"), { target: { value: "number" } });
    click("Create workspace and import");
    await screen.findByText("Import finished");
    expect(bridge.calls.map((c) => c.cmd)).toEqual(["complete_setup", "get_fields", "import_clients"]);
    expect((bridge.calls[0].args.fields as FieldInput[]).map((f) => [f.label, f.kind])).toEqual([
      ["Vārds", "text"],
      ["Tālrunis", "phone"],
      ["Summa", "number"],
    ]);
    expect(bridge.calls[1].args).toEqual({ includeArchived: false });
    expect((bridge.calls[2].args.rows as ImportRow[])[0]).toEqual({
      line: 2,
      values: { f1: "Anna", f2: "+371 2000 0001", f3: 12.5 },
      lastVisit: "2024-03-05",
      nextVisit: "2024-04-05T09:30",
    });
    expect(screen.getByTestId("import-summary").textContent).toBe(
      "3 clients imported. 1 row was skipped. 3 values were left empty.",
    );
    expect(screen.getAllByRole("listitem").map((li) => li.textContent)).toEqual([
      "Line 2: Name is required.",
      'Line 3: "x" isn\'t a number (Summa)',
      'Line 4: "y" isn\'t a number (Summa)',
      'Line 5: "z" isn\'t a number (Summa)',
    ]);
    click("Open workspace");
    expect(onDone).toHaveBeenCalledOnce();
  });

  it("shows a failed setup on the review and can try again", async () => {
    let fail = true;
    const bridge = nativeSide();
    const completeSetup = bridge.handlers.complete_setup;
    bridge.handlers.complete_setup = (args) => {
      if (fail) throw "Field names can be at most 60 characters.";
      return completeSetup(args);
    };
    open();
    choose(csvFile(clientsCsv));
    await screen.findByText("Check the columns");
    click("Create workspace and import");
    expect((await screen.findByRole("alert")).textContent).toBe("Field names can be at most 60 characters.");
    expect(screen.queryByRole("button", { name: "Open workspace" })).toBeNull();
    fail = false;
    click("Create workspace and import");
    await screen.findByText("Import finished");
  });

  it("after setup succeeded and the import failed, retries only the import", async () => {
    let fail = true;
    let answer: (failure: string) => void = () => {};
    const bridge = nativeSide();
    const importClients = bridge.handlers.import_clients;
    bridge.handlers.import_clients = (args) => {
      if (fail) return new Promise((_resolve, reject) => (answer = reject));
      return importClients(args);
    };
    const { onDone } = open();
    choose(csvFile(clientsCsv));
    await screen.findByText("Check the columns");
    click("Create workspace and import");
    // The fields are created and the import runs: it hasn't failed yet.
    await waitFor(() => expect(bridge.calls.map((c) => c.cmd)).toContain("import_clients"));
    expect(screen.getByRole("button", { name: "Importing…" })).toBeTruthy();
    expect(screen.queryByText(/weren't imported/)).toBeNull();
    expect(screen.queryByRole("button", { name: "Open workspace" })).toBeNull();
    answer("Database error: disk I/O error");
    expect((await screen.findByRole("alert")).textContent).toBe("Database error: disk I/O error");
    expect(screen.getByText(/The workspace and its fields were created, but the clients weren't imported/)).toBeTruthy();
    expect((screen.getByLabelText("Type of Summa") as HTMLSelectElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Back" }) as HTMLButtonElement).disabled).toBe(true);
    fail = false;
    click("Import clients");
    await screen.findByText("Import finished");
    expect(bridge.calls.map((c) => c.cmd)).toEqual(["complete_setup", "get_fields", "import_clients", "import_clients"]);
    expect(onDone).not.toHaveBeenCalled();
  });

  it("offers to open the workspace when the import cannot go on", async () => {
    nativeSide({
      get_fields: () => [{ id: 1, key: "f1", label: "Other", kind: "text", required: false, showInList: true, options: [], position: 0, archived: false }],
    });
    const { onDone } = open();
    choose(csvFile(clientsCsv));
    await screen.findByText("Check the columns");
    click("Create workspace and import");
    await waitFor(() => expect(screen.getByRole("alert").textContent).toMatch(/don't match/));
    click("Open workspace");
    expect(onDone).toHaveBeenCalledOnce();
  });
});
