// Runs the end-to-end flows. A flow whose native commands are not built yet
// is skipped (and said so), so the suite stays usable while they land.
import { existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { Pipe } from "./pipe.mjs";
import { World } from "./harness.mjs";
import { flows as frameFlows } from "./flows.mjs";
import { csvImportFlows } from "./csvImport.mjs";
import { clientFlows } from "./clients-flows.mjs";
import { settingsFlows } from "./settings-flows.mjs";

const flows = [...frameFlows, ...csvImportFlows, ...clientFlows, ...settingsFlows];

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");
const pipePath = process.env.TOVARELLE_PIPE ?? join(root, process.env.BUILD_DIR ?? "build", "tovarelle-pipe");
const distDir = resolve(here, "../dist");
const chromiumPath = process.env.CHROMIUM ?? "/usr/bin/chromium";
const only = process.argv[2];

for (const [what, path] of [["tovarelle-pipe", pipePath], ["the built page", join(distDir, "index.html")], ["Chromium", chromiumPath]]) {
  if (!existsSync(path)) {
    console.error(`e2e: ${what} not found at ${path}`);
    process.exit(1);
  }
}

async function builtCommands(names) {
  const pipe = new Pipe(pipePath);
  const missing = [];
  for (const name of names) {
    // Called without arguments: rejected before the body runs, or harmless.
    const answer = await pipe.call(name, {});
    if (!answer.ok && answer.value === `Command ${name} not found`) missing.push(name);
  }
  await pipe.close();
  return new Set(missing);
}

const missing = await builtCommands([...new Set(flows.flatMap((f) => f.needs))]);
let failed = 0;
let passed = 0;
let skipped = 0;
for (const flow of flows) {
  if (only && !flow.name.includes(only)) continue;
  const lacking = flow.needs.filter((n) => missing.has(n));
  if (lacking.length) {
    skipped++;
    console.log(`- skip  ${flow.name} (not built yet: ${lacking.join(", ")})`);
    continue;
  }
  const started = Date.now();
  const world = await World.open({ pipePath, distDir, chromiumPath, clock: flow.clock });
  try {
    await flow.run(world);
    if (world.failures.length) throw new Error(`the page reported: ${world.failures.join("; ")}`);
    passed++;
    console.log(`✓ pass  ${flow.name} (${Date.now() - started} ms)`);
  } catch (e) {
    failed++;
    console.log(`✗ FAIL  ${flow.name}: ${e.stack ?? e}`);
    if (world.pipe.stderr) console.log(`  pipe stderr: ${world.pipe.stderr}`);
    console.log(`  page calls: ${world.calls.map((c) => c.cmd).join(", ")}`);
  } finally {
    await world.close();
  }
}
console.log(`e2e: ${passed} passed, ${failed} failed, ${skipped} skipped`);
process.exit(failed ? 1 : 0);
