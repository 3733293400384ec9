// Every palette colour the page uses must have its dark value in styles.css: a
// class such as text-red-800 left at its light value reads as dark on dark.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";

const kSrc = __dirname;

const kPalette =
  "red|orange|amber|yellow|lime|green|emerald|teal|cyan|sky|blue|indigo|violet|purple|fuchsia|pink|rose|slate|gray|zinc|neutral|stone";
const kUtilities =
  "text|bg|border(?:-[xytrblse])?|ring(?:-offset)?|fill|stroke|outline|divide|from|via|to|accent|caret|decoration|placeholder|shadow|inset-shadow|inset-ring";
// A class with any variants (dark:, hover:, group-hover:, data-[x]:, ...), an
// optional important mark and opacity, or a var() of the colour in a stylesheet.
const kClass = new RegExp(`(?<![\\w-])(?:[\\w-]+(?:-\\[[^\\]\\s]*\\])?:)*!?(${kUtilities})-(${kPalette})-(\\d{2,3})(?:/\\d+)?(?![\\w-])`, "g");
const kVar = new RegExp(`var\\(--color-(${kPalette})-(\\d{2,3})\\)`, "g");

// Shades 400 and 500 are the middle of each scale, from which the dark values
// are mixed: they keep their value and read on either ground as marks (dots,
// bars, borders, rings, lines). As a text or icon colour they need their own.
const kMidShades = new Set(["400", "500"]);
const kTextUtilities = new Set(["text", "placeholder", "decoration", "caret"]);

interface PaletteUse {
  utility: string;
  colour: string;
  shade: string;
}

function paletteUses(source: string): PaletteUse[] {
  const uses: PaletteUse[] = [];
  for (const m of source.matchAll(kClass)) uses.push({ utility: m[1].replace(/-[xytrblse]$/, ""), colour: m[2], shade: m[3] });
  for (const m of source.matchAll(kVar)) uses.push({ utility: "var", colour: m[1], shade: m[2] });
  return uses;
}

/** The colour tokens styles.css sets under the dark class. */
function darkTokens(css: string): Set<string> {
  const tokens = new Set<string>();
  for (const block of css.matchAll(/(^|\n)\.dark\s*\{([^}]*)\}/g))
    for (const m of block[2].matchAll(/--color-([a-z]+-\d+)\s*:/g)) tokens.add(m[1]);
  return tokens;
}

function needsDarkValue(use: PaletteUse, dark: Set<string>): boolean {
  if (dark.has(`${use.colour}-${use.shade}`)) return false;
  return !kMidShades.has(use.shade) || kTextUtilities.has(use.utility);
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    if (e.isDirectory()) return sourceFiles(path);
    return /\.(tsx?|css)$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) ? [path] : [];
  });
}

describe("the page's palette colours in dark", () => {
  const css = readFileSync(join(kSrc, "styles.css"), "utf8");
  const dark = darkTokens(css);

  it.each([
    ["text-red-800", [{ utility: "text", colour: "red", shade: "800" }]],
    ['cx("dark:hover:text-amber-900 sm:bg-green-50/80")', [
      { utility: "text", colour: "amber", shade: "900" },
      { utility: "bg", colour: "green", shade: "50" },
    ]],
    ["border-t-indigo-200 divide-zinc-100 ring-offset-red-300", [
      { utility: "border", colour: "indigo", shade: "200" },
      { utility: "divide", colour: "zinc", shade: "100" },
      { utility: "ring-offset", colour: "red", shade: "300" },
    ]],
    ["group-data-[open]:from-sky-100 !to-pink-700", [
      { utility: "from", colour: "sky", shade: "100" },
      { utility: "to", colour: "pink", shade: "700" },
    ]],
    ["--fc-now: var(--color-red-500);", [{ utility: "var", colour: "red", shade: "500" }]],
    ["text-sm bg-surface text-primary border-danger rounded-red-ish x-text-red-800 text-red-800x", []],
  ])("finds the palette colours in %j", (source, want) => {
    expect(paletteUses(source)).toEqual(want);
  });

  it.each([
    ["a light-only shade", { utility: "text", colour: "red", shade: "800" }, new Set<string>(), true],
    ["a shade with its dark value", { utility: "text", colour: "red", shade: "800" }, new Set(["red-800"]), false],
    ["a mid shade as a mark", { utility: "bg", colour: "blue", shade: "500" }, new Set<string>(), false],
    ["a mid shade as text", { utility: "text", colour: "amber", shade: "500" }, new Set<string>(), true],
  ])("%s", (_, use, tokens, want) => {
    expect(needsDarkValue(use, tokens)).toBe(want);
  });

  it("reads the dark block's tokens and nothing of the light theme", () => {
    const tokens = darkTokens("@theme {\n  --color-zinc-400: #85858f;\n}\n.dark {\n  --color-zinc-400: #8a8a94;\n  --color-red-50: x;\n}\n.dark .x { --color-pink-900: y; }\n");
    expect([...tokens]).toEqual(["zinc-400", "red-50"]);
    expect(dark.has("zinc-900") && dark.has("indigo-50")).toBe(true);
  });

  it("every one the page's sources use has its dark value in styles.css", () => {
    const missing = new Set<string>();
    let count = 0;
    for (const file of sourceFiles(kSrc)) {
      let source = readFileSync(file, "utf8");
      // The dark block itself mixes its values from the mid shades.
      if (file.endsWith("styles.css")) source = source.replace(/(^|\n)\.dark\s*\{[^}]*\}/g, "");
      for (const use of paletteUses(source)) {
        count++;
        if (needsDarkValue(use, dark)) missing.add(`${relative(kSrc, file)}: ${use.utility}-${use.colour}-${use.shade}`);
      }
    }
    expect(count).toBeGreaterThan(100);
    expect([...missing]).toEqual([]);
  });
});
