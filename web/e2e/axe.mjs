// The accessibility engine (axe-core, pinned in package.json) run in the real
// window on the page as it stands: every WCAG 2.0 and 2.1 rule of levels A and
// AA must hold; the engine's best-practice findings are reported beside them
// without failing the run.
//
// The engine's source goes into the page as the body of a WebDriver script,
// not as a <script> element, which the page's content policy would refuse; it
// stays until the page is loaded again.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const kSource = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
export const kAxeVersion = require("axe-core/package.json").version;
const kWcagTags = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"];

async function install(app) {
  const present = await app.run(() => typeof window.axe?.run === "function");
  if (present) return;
  await app.cmd("POST", "/execute/sync", { script: `${kSource}\nreturn typeof window.axe;`, args: [] });
}

// Runs in the window: one pass of the WCAG rules and the best-practice ones,
// each finding as the rule, its help text and the places it was found.
function audit(wcagTags) {
  const places = (nodes) => nodes.slice(0, 4).map((n) => `${n.target.join(" ")}${n.failureSummary ? ` (${n.failureSummary.split("\n").slice(1).join(" ").trim().slice(0, 140)})` : ""}`);
  return window.axe
    .run(document, {
      runOnly: { type: "tag", values: [...wcagTags, "best-practice"] },
      resultTypes: ["violations"],
    })
    .then((result) =>
      result.violations.map((v) => ({
        id: v.id,
        wcag: v.tags.some((t) => wcagTags.includes(t)),
        help: v.help,
        count: v.nodes.length,
        places: places(v.nodes),
      })),
    );
}

/**
 * The engine's findings on the page now shown: `violations` break a WCAG A or
 * AA rule, `advice` only a best practice. Each reads "rule: help, count: places".
 */
export async function axeFindings(app) {
  await install(app);
  const found = await app.run(audit, kWcagTags);
  const line = (f) => `${f.id}: ${f.help}, ${f.count}× ${f.places.join("; ")}`;
  return {
    violations: found.filter((f) => f.wcag).map(line),
    advice: found.filter((f) => !f.wcag).map(line),
  };
}
