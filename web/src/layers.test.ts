// The page's folders stand in layers as the native ones do:
//   lib  <-  components  <-  pages/<page>  <-  app
// Each folder imports only from the ones to its left (and from itself); a page
// never imports another page, so a piece two pages share lives in components/.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { describe, expect, it } from "vitest";

const kSrc = __dirname;

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

/** The relative imports of a source, static and dynamic, as paths below src/. */
export function importsOf(file: string, text: string): string[] {
  const specifiers = [...text.matchAll(/(?:^|\n)\s*(?:import|export)\b[^;]*?\bfrom\s+"([^"]+)"|\bimport\(\s*"([^"]+)"\s*\)/g)].map(
    (m) => m[1] ?? m[2],
  );
  return specifiers.filter((s) => s.startsWith(".")).map((s) => relative(kSrc, resolve(dirname(file), s)));
}

/** The layer a path below src/ belongs to: "lib", "components", "app", or "pages/<page>". */
export function layerOf(path: string): string {
  const [top, page] = path.split("/");
  return top === "pages" ? `pages/${page}` : top;
}

const kRank: Record<string, number> = { lib: 0, components: 1, pages: 2, app: 3 };

/** Why `from` may not import `to`, or null when it may. */
export function forbidden(from: string, to: string): string | null {
  const a = layerOf(from);
  const b = layerOf(to);
  if (a === b) return null;
  const rankA = kRank[a.split("/")[0]];
  const rankB = kRank[b.split("/")[0]];
  if (rankA === undefined || rankB === undefined) return null;
  if (rankA === rankB) return `${a} imports another page, ${b}`;
  return rankB > rankA ? `${a} imports ${b}, a layer above it` : null;
}

describe("the page's layers", () => {
  it.each([
    ["pages/clients/ClientList.tsx", "lib/filters", null],
    ["pages/clients/ClientList.tsx", "components/ClientDialog", null],
    ["pages/clients/ClientList.tsx", "pages/clients/columns", null],
    ["app/MainShell.tsx", "pages/clients/ClientList", null],
    ["components/Modal.tsx", "lib/keys", null],
    ["pages/fields/FieldsPage.tsx", "pages/setup/FieldEditor", "pages/fields imports another page, pages/setup"],
    ["pages/dashboard/Dashboard.tsx", "app/pageProps", "pages/dashboard imports app, a layer above it"],
    ["components/VisitDialog.tsx", "pages/settings/settings", "components imports pages/settings, a layer above it"],
    ["lib/format.ts", "components/controls", "lib imports components, a layer above it"],
  ])("%s importing %s: %s", (from, to, why) => {
    expect(forbidden(from, to)).toBe(why);
  });

  it("reads static, re-exported and lazily loaded imports, not packages", () => {
    const text = [
      'import { a } from "../../lib/format";',
      'import type { B } from "./columns";',
      'export { c } from "../../components/cx";',
      'const D = lazy(() => import("../calendar/CalendarPage"));',
      'import { useState } from "react";',
    ].join("\n");
    expect(importsOf(join(kSrc, "pages/clients/X.tsx"), text)).toEqual([
      "lib/format",
      "pages/clients/columns",
      "components/cx",
      "pages/calendar/CalendarPage",
    ]);
  });

  it("holds for every source", () => {
    const faults = sources(kSrc).flatMap((file) => {
      const from = relative(kSrc, file);
      return importsOf(file, readFileSync(file, "utf8"))
        .map((to) => forbidden(from, to))
        .filter((why): why is string => why !== null)
        .map((why) => `${from}: ${why}`);
    });
    expect(faults).toEqual([]);
  });
});
