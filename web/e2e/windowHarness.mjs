// The real window's checks start alike: the program, tovarelle-pipe and the shell's
// test harness from the build directory ($BUILD_DIR, else build/), or one skip line
// when any of them isn't built.
import { existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
export const buildDir = resolve(root, process.env.BUILD_DIR ?? "build");
export const pipePath = process.env.TOVARELLE_PIPE ?? join(buildDir, "tovarelle-pipe");

/** The shell's test harness, for the check named `check`; ends the process when it can't run. */
export async function windowHarness(check) {
  const bin = process.env.TOVARELLE_BIN ?? join(buildDir, "tovarelle");
  const harnessPath = join(root, "tests/shell/harness.mjs");
  for (const [what, path] of [["the program", bin], ["tovarelle-pipe", pipePath], ["the shell's test harness", harnessPath]]) {
    if (!existsSync(path)) {
      console.log(`- skip  ${check} (${what} not built: ${path})`);
      process.exit(0);
    }
  }
  process.env.TOVARELLE_BIN = bin;
  return import(harnessPath);
}

/** A number of two digits, as dates and times write it. */
export const two = (n) => String(n).padStart(2, "0");

/** The local date `offset` days from today, as YYYY-MM-DD. */
export function isoDay(offset) {
  const d = new Date();
  d.setDate(d.getDate() + offset);
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}
