// The real window (tovarelle under Xvfb, driven through WebKitWebDriver): a new
// workspace set up from each CSV file that LibreOffice wrote in e2e/csv-files/
// (German short dates with two-digit years, a US file whose birthdays alone
// show the date order, German numbers with and without thousands dots,
// postcodes with leading zeros). Each is chosen in the window's file input and
// imported; then every client is read back through tovarelle-pipe and compared,
// value for value, with the spreadsheet's own cells.
import assert from "node:assert/strict";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { sheets } from "./csv-files/sheets.mjs";
import { Pipe } from "./pipe.mjs";
import { pipePath, windowHarness } from "./windowHarness.mjs";

const { App, makeHome } = await windowHarness("the real window imports the spreadsheets' CSV files");
const kPassword = "correct horse battery";
const kElement = "element-6066-11e4-a52e-4f735466cecf";
const filesDir = fileURLToPath(new URL("./csv-files/", import.meta.url));

/** Clicks the first button whose text starts with `text`. */
function clickButton(text) {
  return (t) => {
    const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim().startsWith(t));
    if (!button || button.disabled) return false;
    button.click();
    return true;
  };
}
const bodyHas = (text) => document.body.innerText.includes(text);

/** A sheet's cell as the workspace stores it: dates as YYYY-MM-DD[THH:MM]. */
function stored(cell) {
  if (typeof cell === "string") return cell;
  if ("text" in cell) return cell.text;
  if ("date" in cell) return cell.date.slice(0, 16);
  return cell.float;
}

/** Every client of a sheet as {column name: stored value}, in the sheet's order. */
function expectedClients(sheet) {
  const [header, ...rows] = sheet.rows;
  return rows.map((row) => Object.fromEntries(header.map((name, i) => [name, stored(row[i])])));
}

async function importThroughWindow(sheet) {
  const home = makeHome();
  try {
    const pipe = new Pipe(pipePath, home.root);
    await pipe.ok("create_account", { organisation: "Acme Studio", username: "anna", password: kPassword });
    await pipe.close();

    const app = await App.launch(home);
    try {
      await app.open();
      await app.waitFor(() => !!document.querySelector('input[type="password"]'), 20_000);
      await app.run((password) => {
        const input = document.querySelector('input[type="password"]');
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, password);
        input.dispatchEvent(new Event("input", { bubbles: true }));
        input.form.requestSubmit();
      }, kPassword);
      await app.waitFor(bodyHas, 20_000, "Let's set up your workspace");
      await app.waitFor(clickButton("Import from CSV"), 5_000, "Import from CSV");
      const input = await app.cmd("POST", "/element", { using: "css selector", value: 'input[aria-label="CSV file"]' });
      await app.cmd("POST", `/element/${input[kElement]}/value`, { text: join(filesDir, sheet.file) });
      await app.waitFor(bodyHas, 20_000, "Check the columns");
      await app.waitFor(clickButton("Create workspace and import"), 5_000, "Create workspace and import");
      await app.waitFor(bodyHas, 20_000, "Import finished");
      const summary = await app.run(() => document.querySelector('[data-testid="import-summary"]').textContent);
      // Nothing skipped and no value left empty.
      assert.equal(summary, `${sheet.rows.length - 1} clients imported.`);
      await app.waitFor(clickButton("Open workspace"), 5_000, "Open workspace");
      await app.waitFor(() => !!document.querySelector("nav"), 20_000);
    } finally {
      // The workspace is read once the window is gone.
      await app.close({ keepHome: true });
    }

    const reader = new Pipe(pipePath, home.root);
    try {
      const { accounts } = await reader.ok("app_status");
      await reader.ok("login", { accountId: accounts[0].id, username: "anna", password: kPassword });
      const fields = await reader.ok("get_fields", { includeArchived: false });
      const clients = await reader.ok("list_clients");
      return { fields, clients };
    } finally {
      await reader.close();
    }
  } finally {
    home.remove();
  }
}

let failed = 0;
for (const sheet of sheets) {
  const name = `the real window imports ${sheet.file} as the spreadsheet holds it`;
  try {
    const { fields, clients } = await importThroughWindow(sheet);
    const kinds = Object.fromEntries(fields.map((field) => [field.label, field.kind]));
    const fieldReads = Object.fromEntries(Object.entries(sheet.reads).filter(([, use]) => !use.endsWith("Visit")));
    assert.deepEqual(kinds, fieldReads, "the fields and their kinds");
    const visitColumn = (use) => Object.keys(sheet.reads).find((column) => sheet.reads[column] === use);
    const [lastColumn, nextColumn] = [visitColumn("lastVisit"), visitColumn("nextVisit")];
    // The list is newest first; the file's first row was imported first.
    const read = clients
      .slice()
      .sort((a, b) => a.id - b.id)
      .map((client) => {
        const values = Object.fromEntries(fields.map((field) => [field.label, client[field.key] ?? null]));
        if (lastColumn) values[lastColumn] = client.lastVisit;
        if (nextColumn) values[nextColumn] = client.nextVisit;
        return values;
      });
    assert.deepEqual(read, expectedClients(sheet));
    console.log(`✓ pass  ${name}`);
  } catch (e) {
    failed++;
    console.log(`✗ FAIL  ${name}: ${e.stack ?? e}`);
  }
}
if (failed) process.exitCode = 1;
