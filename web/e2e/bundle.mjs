// The built page (web/dist) names no platform this build doesn't run on: no "Windows"
// (the code page Windows-1257, an encoding's name, aside) and no "WebView2".
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const dist = resolve(dirname(fileURLToPath(import.meta.url)), "../dist");
const files = readdirSync(dist, { recursive: true, withFileTypes: true })
  .filter((e) => e.isFile())
  .map((e) => join(e.parentPath, e.name));
assert.ok(files.some((f) => f.endsWith(".js")), `no script in ${dist}`);
const found = [];
for (const file of files) {
  const text = readFileSync(file, "latin1");
  for (const m of text.matchAll(/.{0,40}(Windows(?!-1257)|WebView2).{0,40}/gs))
    found.push(`${relative(dist, file)}: …${m[0]}…`);
}
if (found.length) {
  console.log(`✗ FAIL  the built page names another platform:\n${found.join("\n")}`);
  process.exit(1);
}
console.log(`✓ pass  the built page names no other platform (${files.length} files)`);
