// How long the page takes from the start of its loading to the painted
// sign-in screen, in Chromium: the built dist/ (or DIST) with the same
// stand-in native side as clients-perf.mjs, a fresh context each run. Prints
// the median of the runs; CPU-bound, so compare runs of the same moment.
// Run: node e2e/startup-perf.mjs [runs]
import { fileURLToPath } from "node:url";
import { launchChromium, pageContext, summary } from "./clients-perf.mjs";

// Runs in the page before its scripts: notes the end of the first frame
// painted with the sign-in screen's background in it.
function watchFirstScreen() {
  const observer = new MutationObserver(() => {
    if (!document.querySelector(".auth-bg")) return;
    observer.disconnect();
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => (window.__signInPainted = performance.now());
      channel.port2.postMessage(0);
    });
  });
  observer.observe(document, { subtree: true, childList: true });
}

export async function measureStartup(browser, runs) {
  const times = [];
  for (let i = 0; i < runs; i++) {
    const context = await pageContext(browser, { count: 0, signedOut: true });
    await context.addInitScript(watchFirstScreen);
    const page = await context.newPage();
    await page.goto("http://tovarelle.test/");
    await page.waitForFunction(() => window.__signInPainted !== undefined);
    times.push(await page.evaluate(() => window.__signInPainted));
    await context.close();
  }
  return times;
}

async function main() {
  const browser = await launchChromium();
  try {
    const s = summary(await measureStartup(browser, Number(process.argv[2] ?? 9)));
    console.log(`start to the painted sign-in screen: median ${s.median} ms, max ${s.max} ms (${s.keystrokes} runs)`);
  } finally {
    await browser.close();
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) await main();
