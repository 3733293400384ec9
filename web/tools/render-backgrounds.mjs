// Makes the background pictures the page ships (public/auth-bg-*.svg) from
// their sources (art/auth-bg-*.svg).
//
// The sources draw their coloured glow as strongly blurred circles; a blur of
// that radius costs the window a few hundred milliseconds on its first paint.
// So the glow (the gradient and the blurred circles) is drawn once here, in
// Chromium, into a raster the size of the picture, and the shipped picture is
// that raster with the dot grid and the thin lines still drawn as vectors on
// top: the same composition, with no filter left to run.
//
// Run after changing a source: node tools/render-backgrounds.mjs
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const web = join(dirname(fileURLToPath(import.meta.url)), "..");
const kWidth = 1600;
const kHeight = 1000;

/** The source without the parts drawn over the glow: the masked dot grid and the lines. */
function glowOnly(svg) {
  return svg.replace(/\s*<rect [^>]*mask="url\(#fade\)"\/>/, "").replace(/\s*<path [^>]*\/>/g, "");
}

/** The source with its glow (the gradient and the blurred circles) replaced by `image`. */
function overGlow(svg, image) {
  const withoutBlur = svg
    .replace(/\s*<filter id="b"[\s\S]*?<\/filter>/, "")
    .replace(/\s*<linearGradient id="g"[\s\S]*?<\/linearGradient>/, "")
    .replace(/\s*<rect [^>]*fill="url\(#g\)"\/>/, "")
    .replace(/\s*<g filter="url\(#b\)">[\s\S]*?<\/g>/, "");
  const at = withoutBlur.indexOf("</defs>") + "</defs>".length;
  const layer = `\n  <image width="${kWidth}" height="${kHeight}" preserveAspectRatio="none" href="${image}"/>`;
  return withoutBlur.slice(0, at) + layer + withoutBlur.slice(at);
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  args: ["--headless", "--no-sandbox", "--disable-gpu"],
});
try {
  const page = await browser.newPage();
  for (const theme of ["light", "dark"]) {
    const source = readFileSync(join(web, "art", `auth-bg-${theme}.svg`), "utf8");
    const glow = await page.evaluate(
      async ({ svg, width, height }) => {
        const img = new Image(width, height);
        img.src = `data:image/svg+xml;base64,${btoa(svg)}`;
        await img.decode();
        const canvas = document.createElement("canvas");
        canvas.width = width;
        canvas.height = height;
        canvas.getContext("2d").drawImage(img, 0, 0, width, height);
        return canvas.toDataURL("image/webp", 0.9);
      },
      { svg: glowOnly(source), width: kWidth, height: kHeight },
    );
    if (!glow.startsWith("data:image/webp;")) throw new Error("Chromium made no WebP picture");
    const out = join(web, "public", `auth-bg-${theme}.svg`);
    writeFileSync(out, overGlow(source, glow));
    console.log(`${out}: ${readFileSync(out).length} bytes`);
  }
} finally {
  await browser.close();
}
