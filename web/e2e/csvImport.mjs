// End-to-end: a new workspace set up from a CSV file, in Chromium against the
// real native side.
import assert from "node:assert/strict";

const kPassword = "correct horse battery";

// Semicolon-separated with CRLF line ends, a quoted line break (so later rows
// start one line further down), a number and an email column with one
// unreadable cell each, and visit dates in both written forms.
const kCsv = [
  "Vārds;Tālrunis;E-pasts;Summa;Piezīmes;Pēdējā vizīte;Nākamā vizīte",
  'Anna Bērziņa;+371 2000 0001;anna@example.lv;12,5;"Pirmā rinda',
  'otrā rinda";05.03.2024;2024-04-05 09:30',
  "Jānis Ozols;+371 2000 0002;janis@example.lv;nav;;;",
  "Cilda;+371 2000 0003;nav-epasta;1 234,5;;04.03.2024;",
].join("\r\n");

const button = (w, name) => w.page.getByRole("button", { name, exact: true });

async function visible(locator, timeout = 15_000) {
  await locator.first().waitFor({ state: "visible", timeout });
}

// Runs in the page: a client list of just under 50 MiB, semicolon-separated
// with CRLF line ends, Latvian letters, quoted notes with a line break and a
// doubled quote, and visit dates in both written forms; kept as a File in
// window.__bigCsv.
function makeBigCsvFile(limit) {
  const lines = ["Vārds;Tālrunis;E-pasts;Statuss;Piezīmes;Pēdējā vizīte;Nākamā vizīte;Summa"];
  const statuses = ["Jauns", "Aktīvs", "Neaktīvs"];
  let size = lines[0].length;
  for (let i = 0; size < limit - 1_000_000; i++) {
    const line =
      `Klients ${i};+371 2${String(i).padStart(7, "0")};k${i}@example.lv;${statuses[i % 3]};` +
      `"Piezīme ${i}, ar ""pēdiņām""\r\notrā rinda";05.03.2024;2025-03-05 14:30;${i % 1000},50`;
    lines.push(line);
    size += line.length + 10;
  }
  const bytes = new TextEncoder().encode(lines.join("\r\n"));
  window.__bigCsv = new File([bytes], "liels.csv", { type: "text/csv" });
  return { size: bytes.length, rows: lines.length - 1 };
}

export const csvImportFlows = [
  {
    name: "set up a workspace by choosing fields",
    needs: ["app_status", "create_account", "complete_setup", "get_fields", "list_clients", "get_settings"],
    async run(w) {
      await w.pipe.ok("create_account", { organisation: "Acme Studio", username: "anna", password: kPassword });
      await w.goto();
      await w.page.getByRole("button", { name: /Choose fields/ }).click();
      await w.page.getByRole("button", { name: /^Car/ }).click();
      await w.page.getByRole("button", { name: "Custom field" }).click();
      const dialog = w.page.getByRole("dialog", { name: "Add field" });
      await dialog.getByPlaceholder("Car model").fill("Level");
      await dialog.getByLabel("Type").selectOption("select");
      await dialog.getByRole("button", { name: "Add field" }).click();
      await button(w, "Continue with 6 fields").click();
      await visible(w.page.getByRole("heading", { name: "Review your fields" }));
      // Selected in template order: Name, Phone, Email, Car, Status, Level.
      await w.page.getByRole("button", { name: "Move up" }).nth(4).click();
      await button(w, "Create workspace").click();
      await visible(button(w, "Dashboard"));
      const fields = await w.pipe.ok("get_fields", { includeArchived: false });
      assert.deepEqual(
        fields.map((f) => [f.label, f.kind, f.position]),
        [
          ["Name", "text", 0],
          ["Phone", "phone", 1],
          ["Email", "email", 2],
          ["Status", "select", 3],
          ["Car", "text", 4],
          ["Level", "select", 5],
        ],
        "Status moved up past Car, the custom field last",
      );
      assert.deepEqual(fields.at(-1).options, [
        { value: "Active", color: "green" },
        { value: "Inactive", color: "gray" },
      ]);
      assert.equal((await w.pipe.ok("app_status")).setupComplete, true);
    },
  },
  {
    name: "a 50 MB CSV file reaches the review, the page drawing meanwhile",
    needs: ["app_status", "create_account"],
    async run(w) {
      await w.pipe.ok("create_account", { organisation: "Acme Studio", username: "anna", password: kPassword });
      await w.goto();
      await w.page.getByRole("button", { name: /Import from CSV/ }).click();
      const input = w.page.getByLabel("CSV file");
      await input.waitFor({ state: "attached" });
      // Made and handed to the file input inside the page, so the time is
      // the page's own: reading, decoding, parsing, analysing and drawing.
      const { size, rows } = await w.page.evaluate(makeBigCsvFile, 52_428_800);
      await input.evaluate((element) => {
        const transfer = new DataTransfer();
        transfer.items.add(window.__bigCsv);
        element.files = transfer.files;
        // The longest time between two frames while the file is read: the
        // reading itself runs off the page's thread.
        window.__longestFrame = 0;
        window.__frames = 0;
        let last = performance.now();
        const frame = (now) => {
          window.__longestFrame = Math.max(window.__longestFrame, now - last);
          window.__frames += 1;
          last = now;
          if (!window.__reviewShown) requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
        window.__readStart = performance.now();
        element.dispatchEvent(new Event("change", { bubbles: true }));
      });
      assert.ok(size > 50_000_000 && size <= 52_428_800, `file of ${size} bytes`);
      await visible(w.page.getByRole("status").filter({ hasText: /^Reading… \d+%$/ }));
      assert.equal(await w.page.getByRole("button", { name: "Choose CSV file" }).isDisabled(), true);
      await w.page.waitForFunction(
        () => [...document.querySelectorAll("h1")].some((h) => h.textContent === "Check the columns"),
        null,
        { timeout: 120_000, polling: "raf" },
      );
      const ms = await w.page.evaluate(() => {
        window.__reviewShown = true;
        return performance.now() - window.__readStart;
      });
      const { longest, frames } = await w.page.evaluate(() => ({ longest: window.__longestFrame, frames: window.__frames }));
      // The floor: the same bytes decoded and split at line ends and semicolons, in the same page.
      const split = await w.page.evaluate(async () => {
        const bytes = new Uint8Array(await window.__bigCsv.arrayBuffer());
        const start = performance.now();
        const records = new TextDecoder().decode(bytes).split("\r\n").map((line) => line.split(";"));
        return { ms: performance.now() - start, records: records.length };
      });
      console.log(
        `  50 MB CSV: ${size} bytes, ${rows} rows, chosen to review in ${Math.round(ms)} ms ` +
          `(a plain split: ${Math.round(split.ms)} ms, ${(ms / split.ms).toFixed(2)}×); ${frames} frames, the longest ${Math.round(longest)} ms`,
      );
      // The window keeps drawing while the file is read: its progress was on the screen
      // (above), and frames went on being painted until the review, whatever their pace.
      assert.ok(frames >= 3, `${frames} frames painted while the file was read`);
      await visible(w.page.getByText(`liels.csv: ${rows} rows, 8 columns (semicolon-separated, UTF-8).`));
      assert.equal(await w.page.getByLabel("Type of Statuss").inputValue(), "select");
      assert.equal(await w.page.getByLabel("Use Pēdējā vizīte as").inputValue(), "lastVisit");
      assert.equal(await w.page.getByLabel("Use Nākamā vizīte as").inputValue(), "nextVisit");
      assert.equal(await w.page.getByLabel("Type of Summa").inputValue(), "number");
    },
  },
  {
    name: "set up a workspace from a CSV file and see the clients",
    needs: ["app_status", "create_account", "complete_setup", "get_fields", "import_clients", "list_clients", "get_settings"],
    async run(w) {
      await w.pipe.ok("create_account", { organisation: "Acme Studio", username: "anna", password: kPassword });
      await w.goto();
      await visible(w.page.getByRole("heading", { name: "Let's set up your workspace" }));
      await w.page.getByRole("button", { name: /Import from CSV/ }).click();
      await w.page.getByLabel("CSV file").setInputFiles({
        name: "klienti.csv",
        mimeType: "text/csv",
        buffer: Buffer.from(kCsv, "utf8"),
      });
      await visible(w.page.getByRole("heading", { name: "Check the columns" }));
      await visible(w.page.getByText("klienti.csv: 3 rows, 7 columns (semicolon-separated, UTF-8)."));
      assert.equal(await w.page.getByLabel("Use Pēdējā vizīte as").inputValue(), "lastVisit");
      assert.equal(await w.page.getByLabel("Use Nākamā vizīte as").inputValue(), "nextVisit");
      assert.equal(await w.page.getByLabel("Type of Piezīmes").inputValue(), "longtext");
      await w.page.getByLabel("Type of Summa").selectOption("number");
      await visible(w.page.getByText("1 value can't be read as number and will be left empty"));
      await visible(w.page.getByText("1 value can't be read as email and will be left empty"));

      await button(w, "Create workspace and import").click();
      await visible(w.page.getByRole("heading", { name: "Import finished" }));
      const summary = await w.page.getByTestId("import-summary").textContent();
      assert.equal(summary, "3 clients imported. 2 values were left empty.");
      const problems = await w.page.getByRole("listitem").allTextContents();
      assert.deepEqual(problems, [
        'Line 4: "nav" isn\'t a number (Summa)',
        'Line 5: "nav-epasta" isn\'t an email address',
      ]);
      assert.deepEqual(
        w.calls.map((c) => c.cmd).filter((c) => ["complete_setup", "get_fields", "import_clients"].includes(c)),
        ["complete_setup", "get_fields", "import_clients"],
      );

      const fields = await w.pipe.ok("get_fields", { includeArchived: false });
      assert.deepEqual(
        fields.map((f) => [f.label, f.kind, f.showInList]),
        [
          ["Vārds", "text", true],
          ["Tālrunis", "phone", true],
          ["E-pasts", "email", true],
          ["Summa", "number", true],
          ["Piezīmes", "longtext", false],
        ],
      );
      const clients = await w.pipe.ok("list_clients");
      const byName = Object.fromEntries(clients.map((c) => [c[fields[0].key], c]));
      assert.deepEqual(Object.keys(byName).sort(), ["Anna Bērziņa", "Cilda", "Jānis Ozols"]);
      assert.equal(byName["Anna Bērziņa"][fields[3].key], 12.5);
      assert.equal(byName["Anna Bērziņa"][fields[4].key], "Pirmā rinda\r\notrā rinda");
      assert.equal(byName["Anna Bērziņa"].lastVisit, "2024-03-05");
      assert.equal(byName["Anna Bērziņa"].nextVisit, "2024-04-05T09:30");
      assert.equal(byName["Cilda"][fields[3].key], 1234.5);
      assert.equal(byName["Cilda"][fields[2].key], null);
      assert.equal(byName["Jānis Ozols"][fields[3].key], null);

      await button(w, "Open workspace").click();
      await visible(button(w, "Clients"));
      await button(w, "Clients").click();
      for (const name of ["Anna Bērziņa", "Jānis Ozols", "Cilda"]) {
        await visible(w.page.getByText(name, { exact: true }));
      }
    },
  },
];
