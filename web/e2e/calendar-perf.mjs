// How long the Calendar page takes to show a month, a week and a day when
// 15,000 of 20,000 clients have a planned visit (spread over 150 days from two
// months ago, about 100 a day), in Chromium: from the click to the next
// painted frame.
//
// The page is the built dist/ with the same in-page stand-in for the native
// side as clients-perf.mjs. Run: node e2e/calendar-perf.mjs (after npm run
// build). Prints the times and the number of event elements the view built.
import { fileURLToPath } from "node:url";
import { kClientCount, launchChromium, pageContext, summary } from "./clients-perf.mjs";

// Runs in the page: clicks the element, waits until `ready` holds, then until
// the frame after it has been painted; gives the milliseconds since the click.
function timeClick({ selector, text, ready }) {
  const isReady = new Function(`return (${ready})`);
  const target = text
    ? [...document.querySelectorAll(selector)].find((e) => e.textContent.trim() === text)
    : document.querySelector(selector);
  return new Promise((resolve) => {
    const start = performance.now();
    target.click();
    window.__clickMs = performance.now() - start;
    const check = () => {
      if (!isReady()) return requestAnimationFrame(check);
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve(performance.now() - start);
        channel.port2.postMessage(0);
      });
    };
    check();
  });
}

function counts() {
  const events = [...document.querySelectorAll(".fc-event")];
  return {
    elements: events.length,
    shown: events.filter((e) => getComputedStyle(e).visibility !== "hidden").length,
    more: [...document.querySelectorAll(".fc-more-link")].slice(0, 3).map((e) => `${e.textContent} (${e.title})`),
  };
}

async function measureCalendar(browser) {
  const context = await pageContext(browser, { count: kClientCount, visitDays: 150 });
  const page = await context.newPage();
  await page.goto("http://tovarelle.test/");
  await page.getByRole("button", { name: "Clients", exact: true }).waitFor();
  const title = () => page.evaluate(() => document.querySelector(".fc-toolbar-title")?.textContent ?? "");
  const after = (previous) => `document.querySelector(".fc-toolbar-title")?.textContent !== ${JSON.stringify(previous)}`;

  const first = await page.evaluate(timeClick, {
    selector: "button",
    text: "Calendar",
    ready: "document.querySelector('.fc-daygrid-day') !== null",
  });
  const open = { ms: first, ...(await page.evaluate(counts)) };

  const months = [];
  const script = [];
  for (let i = 0; i < 6; i++) {
    const ms = await page.evaluate(timeClick, { selector: i < 2 ? ".fc-prev-button" : ".fc-next-button", ready: after(await title()) });
    months.push(ms);
    script.push(Math.round(await page.evaluate(() => window.__clickMs)));
    if (i === 0) Object.assign(open, { month: await page.evaluate(counts) });
  }
  const week = await page.evaluate(timeClick, { selector: ".fc-timeGridWeek-button", ready: after(await title()) });
  const weekCounts = await page.evaluate(counts);
  const day = await page.evaluate(timeClick, { selector: ".fc-timeGridDay-button", ready: after(await title()) });
  const dayCounts = await page.evaluate(counts);
  const back = await page.evaluate(timeClick, { selector: ".fc-dayGridMonth-button", ready: after(await title()) });
  await context.close();
  return { open, months, script, week, weekCounts, day, dayCounts, back };
}

async function main() {
  const browser = await launchChromium();
  try {
    const r = await measureCalendar(browser);
    const s = summary(r.months);
    console.log(`calendar, ${kClientCount} clients, 15,000 planned visits:`);
    console.log(`  page opened: ${Math.round(r.open.ms)} ms, ${r.open.elements} event elements, ${r.open.shown} shown`);
    console.log(
      `  month to month: median ${s.median} ms, max ${s.max} ms (${s.keystrokes} months); ` +
        `${r.open.month.elements} event elements, ${r.open.month.shown} shown; more links ${r.open.month.more.join(", ")}`,
    );
    console.log(`  of which script in the click: ${r.script.join(", ")} ms`);
    console.log(`  week view: ${Math.round(r.week)} ms, ${r.weekCounts.elements} event elements, ${r.weekCounts.shown} shown`);
    console.log(`  day view: ${Math.round(r.day)} ms, ${r.dayCounts.elements} event elements, ${r.dayCounts.shown} shown`);
    console.log(`  back to the month: ${Math.round(r.back)} ms`);
  } finally {
    await browser.close();
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) await main();
