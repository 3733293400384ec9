// Whether repeated visits hold on to memory in the page: the JavaScript heap
// after a garbage collection, once after the first visit of each page and
// again after many more (20 visits of the client list, 10 calendar months,
// twice over), in Chromium with 20,000 clients. Prints the heap figures; the
// later ones should not climb. Run: node e2e/memory-perf.mjs
import { fileURLToPath } from "node:url";
import { kClientCount, launchChromium, pageContext } from "./clients-perf.mjs";

async function heapMiB(page, cdp) {
  await cdp.send("HeapProfiler.collectGarbage");
  await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = await cdp.send("Runtime.getHeapUsage");
  return Math.round((usedSize / 1048576) * 10) / 10;
}

async function main() {
  const browser = await launchChromium();
  try {
    const context = await pageContext(browser, { count: kClientCount, visitDays: 150 });
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await page.goto("http://tovarelle.test/");
    const nav = (name) => page.getByRole("navigation").getByRole("button", { name, exact: true });
    const visitClients = async () => {
      await nav("Clients").click();
      await page.getByText(`${kClientCount} total`).waitFor();
      await page.getByLabel("Search clients").fill("berg");
      await page.getByLabel("Search clients").fill("");
      await nav("Dashboard").click();
    };
    const visitCalendar = async () => {
      await nav("Calendar").click();
      await page.locator(".fc-daygrid-day").first().waitFor();
      for (let i = 0; i < 10; i++) await page.locator(i < 5 ? ".fc-next-button" : ".fc-prev-button").click();
      await nav("Dashboard").click();
    };
    await nav("Dashboard").waitFor();
    const figures = [`signed in ${await heapMiB(page, cdp)}`];
    await visitClients();
    await visitCalendar();
    figures.push(`after the first visits ${await heapMiB(page, cdp)}`);
    for (let round = 1; round <= 2; round++) {
      for (let i = 0; i < 20; i++) await visitClients();
      for (let i = 0; i < 10; i++) await visitCalendar();
      figures.push(`after round ${round} ${await heapMiB(page, cdp)}`);
    }
    console.log(`JavaScript heap, MiB: ${figures.join(", ")}`);
    await context.close();
  } finally {
    await browser.close();
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) await main();
