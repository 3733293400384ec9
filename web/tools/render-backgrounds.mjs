// Makes the background pictures the page ships (public/auth-bg-*.svg) from
// their sources (art/auth-bg-*.svg).
//
// The sources draw a coloured glow as strongly blurred circles, a dot grid
// faded out by a mask, and a few thin lines. Drawn by the window at run time,
// the blur of that radius and the mask over the whole picture held up the
// sign-in screen's first paint by a few hundred milliseconds. So the whole
// picture is drawn once here, in Chromium, into a raster the size of the
// picture, and the shipped picture is that raster alone: one image to decode,
// no filter, mask or pattern left to run.
//
// Run after changing a source: node tools/render-backgrounds.mjs
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const web = join(dirname(fileURLToPath(import.meta.url)), "..");
const kWidth = 1600;
const kHeight = 1000;
// The dots of the grid are a pixel across: below this the encoder smears them.
const kQuality = 0.92;

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  args: ["--headless", "--no-sandbox", "--disable-gpu"],
});
try {
  const page = await browser.newPage();
  for (const theme of ["light", "dark"]) {
    const source = readFileSync(join(web, "art", `auth-bg-${theme}.svg`), "utf8");
    const picture = await page.evaluate(
      async ({ svg, width, height, quality }) => {
        const img = new Image(width, height);
        img.src = `data:image/svg+xml;base64,${btoa(svg)}`;
        await img.decode();
        const canvas = document.createElement("canvas");
        canvas.width = width;
        canvas.height = height;
        canvas.getContext("2d").drawImage(img, 0, 0, width, height);
        return canvas.toDataURL("image/webp", quality);
      },
      { svg: source, width: kWidth, height: kHeight, quality: kQuality },
    );
    if (!picture.startsWith("data:image/webp;")) throw new Error("Chromium made no WebP picture");
    const out = join(web, "public", `auth-bg-${theme}.svg`);
    writeFileSync(
      out,
      `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${kWidth} ${kHeight}" preserveAspectRatio="xMidYMid slice">\n` +
        `  <image width="${kWidth}" height="${kHeight}" preserveAspectRatio="none" href="${picture}"/>\n</svg>\n`,
    );
    console.log(`${out}: ${readFileSync(out).length} bytes`);
  }
} finally {
  await browser.close();
}
