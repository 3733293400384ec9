// The real window (tovarelle under Xvfb, driven through WebKitWebDriver with
// the shell's test harness): it shows the sign-in screen of a workspace made
// by the native side, keeps a screenshot of it, and its web view lets the page
// read and clear the clipboard outside a user gesture, which the recovery
// key's delayed clear relies on.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { windowPolicy } from "./harness.mjs";
import { Pipe } from "./pipe.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");
const buildDir = join(root, process.env.BUILD_DIR ?? "build");
const bin = join(buildDir, "tovarelle");
const harnessPath = join(root, "tests/shell/harness.mjs");
for (const [what, path] of [["the program", bin], ["the shell's test harness", harnessPath]]) {
  if (!existsSync(path)) {
    console.log(`- skip  the real window (${what} not built: ${path})`);
    process.exit(0);
  }
}
process.env.TOVARELLE_BIN ??= bin;
const { App, makeHome } = await import(harnessPath);
const shot = join(buildDir, "web-tests", "sign-in.png");

const home = makeHome();
// The pipe uses the window's own data directory (its HOME and XDG_DATA_HOME).
const pipe = new Pipe(join(root, process.env.BUILD_DIR ?? "build", "tovarelle-pipe"), home.root);
await pipe.ok("create_account", { organisation: "Acme Studio", username: "anna", password: "correct horse battery" });
await pipe.close();

const app = await App.launch(home);
try {
  await app.open();
  await app.waitFor(() => document.querySelector("h1")?.textContent === "Acme Studio", 20_000);
  assert.equal(await app.run(() => document.title), "Tovarelle (Acme Studio)");
  // The flows in Chromium run under the policy this window sends.
  const policy = await app.run(async () => (await fetch("/index.html")).headers.get("content-security-policy"));
  assert.equal(policy, windowPolicy(join(root, "web", "dist")));
  assert.ok(await app.run(() => !!document.querySelector('input[type="password"]')));
  await app.screenshot(shot);

  const clip = await app.run(async () => {
    await navigator.clipboard.writeText("KEY-0000");
    await new Promise((r) => setTimeout(r, 200)); // no user gesture from here on
    const before = await navigator.clipboard.readText();
    await navigator.clipboard.writeText("");
    return [before, await navigator.clipboard.readText()];
  });
  assert.deepEqual(clip, ["KEY-0000", ""], "the page reads and clears the clipboard outside a gesture");
  console.log(`✓ pass  the real window shows the sign-in screen (${shot})`);
} catch (e) {
  console.log(`✗ FAIL  the real window: ${e.stack ?? e}`);
  process.exitCode = 1;
} finally {
  await app.close();
}
