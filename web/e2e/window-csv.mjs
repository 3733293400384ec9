// The real window (tovarelle under Xvfb, driven through WebKitWebDriver): a
// new workspace set up from a CSV file chosen in its file input. The file is
// semicolon-separated Windows-1257, so the window's own engine decodes it.
// Skipped until the program, the shell's test harness and import_clients are
// built. Leaves a screenshot of the imported client list.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { Pipe } from "./pipe.mjs";
import { buildDir, pipePath, windowHarness } from "./windowHarness.mjs";

const { App, makeHome } = await windowHarness("the real window sets up from a CSV file");
const shot = join(buildDir, "web-tests", "csv-import.png");
const kPassword = "correct horse battery";
const kElement = "element-6066-11e4-a52e-4f735466cecf";

// "Vārds;Tālrunis;Pēdējā vizīte" and two clients, in Windows-1257 with CRLF.
const win1257 = { "ā": 0xe2, "ē": 0xe7, "ī": 0xee, "Ū": 0xdb, "Š": 0xd0 };
function encode1257(text) {
  return Buffer.from([...text].map((ch) => win1257[ch] ?? ch.charCodeAt(0)));
}
const kCsv = ["Vārds;Tālrunis;Pēdējā vizīte", "Ūna Šteina;+371 2000 0001;05.03.2024", "Jānis;+371 2000 0002;"].join("\r\n");

const home = makeHome();
const pipe = new Pipe(pipePath, home.root);
const built = await pipe.call("import_clients", {});
if (!built.ok && built.value === "Command import_clients not found") {
  await pipe.close();
  home.remove();
  console.log("- skip  the real window sets up from a CSV file (not built yet: import_clients)");
  process.exit(0);
}
await pipe.ok("create_account", { organisation: "Acme Studio", username: "anna", password: kPassword });
await pipe.close();
const csvPath = join(home.root, "klienti.csv");
writeFileSync(csvPath, encode1257(kCsv));

/** Clicks the first button whose text is `text` (or starts with it). */
function clickButton(text) {
  return (t) => {
    const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim().startsWith(t));
    if (!button || button.disabled) return false;
    button.click();
    return true;
  };
}
const bodyHas = (text) => document.body.innerText.includes(text);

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

  // The file as a user would choose it: its path handed to the file input.
  const input = await app.cmd("POST", "/element", { using: "css selector", value: 'input[aria-label="CSV file"]' });
  await app.cmd("POST", `/element/${input[kElement]}/value`, { text: csvPath });
  await app.waitFor(bodyHas, 20_000, "Check the columns");
  const line = await app.run(() => [...document.querySelectorAll("p")].find((p) => p.textContent.includes("-separated"))?.textContent);
  assert.ok(line.startsWith("klienti.csv: 2 rows, 3 columns (semicolon-separated, Windows-1257)."), line);

  await app.waitFor(clickButton("Create workspace and import"), 5_000, "Create workspace and import");
  await app.waitFor(bodyHas, 20_000, "Import finished");
  const summary = await app.run(() => document.querySelector('[data-testid="import-summary"]').textContent);
  assert.equal(summary, "2 clients imported.");
  await app.waitFor(clickButton("Open workspace"), 5_000, "Open workspace");
  await app.waitFor(() => !!document.querySelector("nav"), 20_000);
  await app.run(() =>
    [...document.querySelectorAll("nav button")].find((b) => b.textContent.trim() === "Clients").click(),
  );
  await app.waitFor(bodyHas, 20_000, "2 total");
  const names = await app.run(() =>
    [...document.querySelectorAll('table[aria-label="Clients"] button[aria-label^="Open "]')].map((b) =>
      b.getAttribute("aria-label").slice(5),
    ),
  );
  assert.deepEqual(names.sort(), ["Jānis", "Ūna Šteina"]);
  assert.ok(await app.run(bodyHas, "2024"), "the last visit of Ūna Šteina is listed");
  // The web view's first capture can be a frame from before the last redraws.
  await app.screenshot(shot);
  await app.screenshot(shot);
  console.log(`✓ pass  the real window sets up a workspace from a CSV file (${shot})`);
} catch (e) {
  console.log(`✗ FAIL  the real window sets up from a CSV file: ${e.stack ?? e}`);
  process.exitCode = 1;
} finally {
  await app.close();
}
