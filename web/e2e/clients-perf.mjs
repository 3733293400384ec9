// How long a keystroke in the client search takes to reach the screen with
// 20,000 clients, in Chromium: from the key press to the next painted frame.
//
// The page is the built dist/ with an in-page stand-in for the native side
// that answers from 20,000 generated clients; nothing else of the page is
// replaced. Run: node e2e/clients-perf.mjs (after npm run build). Exits 1 when
// the median keystroke exceeds the budget.
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
const dist = process.env.DIST ?? path.join(here, "..", "dist");
const kOrigin = "http://tovarelle.test";
export const kClientCount = 20_000;
export const kBudgetMs = 100;

const kTypes = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
};

// Runs in the page before its scripts: the native side's answers. Planned
// visits fall in `visitYear` (12 months, days 1 to 28, 08:30 to 16:30), or,
// with `visitDays`, evenly over that many days from 60 days before today,
// every fifth without a time. `signedOut` shows the sign-in screen first.
export function fakeNative({ count, visitYear = 2025, visitDays = 0, signedOut = false }) {
  const fields = [
    ["text", "Name"],
    ["phone", "Phone"],
    ["text", "Car"],
    ["email", "Email"],
    ["select", "Status"],
    ["longtext", "Notes"],
    ["boolean", "VIP"],
    ["number", "Amount"],
    ["date", "Birthday"],
  ].map(([kind, label], i) => ({
    id: i + 1,
    key: `f${i + 1}`,
    label,
    kind,
    required: false,
    showInList: kind !== "longtext",
    options:
      kind === "select"
        ? [
            { value: "Active", color: "green" },
            { value: "Paused", color: "amber" },
            { value: "Lost", color: "red" },
          ]
        : [],
    position: i + 1,
    archived: false,
  }));
  const cars = ["Volvo", "Audi", "Skoda", "Toyota", "Ford", "Opel", "Kia"];
  const two = (n) => String(n).padStart(2, "0");
  const clients = [];
  const spread = (id) => {
    const now = new Date();
    const day = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 60 + (id % visitDays));
    const date = `${day.getFullYear()}-${two(day.getMonth() + 1)}-${two(day.getDate())}`;
    return id % 5 === 0 ? date : `${date}T${two(8 + (id % 10))}:${id % 2 ? "30" : "00"}`;
  };
  for (let id = count; id >= 1; id--) {
    const month = 1 + (id % 12);
    const day = 1 + (id % 28);
    clients.push({
      id,
      createdAt: "2024-01-01T09:00:00",
      updatedAt: "2024-01-01T09:00:00",
      lastVisit: id % 3 ? `2024-${two(month)}-${two(day)}` : null,
      nextVisit: !(id % 4) ? null : visitDays ? spread(id) : `${visitYear}-${two(month)}-${two(day)}T${two(8 + (id % 9))}:30`,
      f1: `Client ${id} ${["Berg", "Ozola", "Kalniņa", "Smith"][id % 4]}`,
      f2: `+371 2${String(id * 7919).padStart(7, "0").slice(-7)}`,
      f3: cars[id % cars.length],
      f4: `client${id}@example.com`,
      f5: ["Active", "Paused", "Lost"][id % 3],
      f6: `Visit notes for ${id}\nsecond line`,
      f7: id % 2 === 0,
      f8: (id % 500) + 0.5,
      f9: `19${two(50 + (id % 50))}-${two(month)}-${two(day)}`,
    });
  }
  const answers = {
    app_status: {
      accounts: [{ id: "a1", username: "perf", organisation: "Perf" }],
      unlockedAccount: signedOut ? null : "a1",
      setupComplete: true,
    },
    get_fields: fields,
    list_clients: clients,
    get_settings: { autoLockMinutes: 0, visitPeriods: [{ amount: 1, unit: "years" }] },
    error_log: [],
  };
  const resolved = (v) => Promise.resolve(v);
  window.__TOVARELLE__ = {
    invoke: (cmd) => (cmd in answers ? resolved(structuredClone(answers[cmd])) : Promise.reject(`Command ${cmd} not found`)),
    listen: () => resolved(() => {}),
    version: () => resolved("1.4.0"),
    setTitle: () => resolved(),
    setTheme: () => resolved(),
    message: () => resolved(),
    confirm: () => resolved(true),
    openFile: () => resolved(null),
    saveFile: () => resolved(null),
    openUrl: () => resolved(),
  };
}

// Runs in the page: times every keystroke from its key press to the frame
// painted after the last change of the page it caused (the end of that
// frame's first task): the typed character and the rows, however many
// renders it takes. A key that changes nothing on the page counts to the
// first frame after it.
export function installProbe() {
  const keys = [];
  let current = null;
  const painted = (key) =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => (key.end = performance.now());
      channel.port2.postMessage(0);
    });
  new MutationObserver(() => current && painted(current)).observe(document, {
    subtree: true,
    childList: true,
    characterData: true,
    attributes: true,
  });
  window.__keystrokes = keys;
  window.__keystrokeTimes = () => keys.filter((k) => k.end !== null).map((k) => k.end - k.start);
  window.addEventListener(
    "keydown",
    (e) => {
      current = { start: e.timeStamp, end: null };
      keys.push(current);
      painted(current);
    },
    { capture: true },
  );
}

export async function typeAndMeasure(page, text) {
  await page.evaluate(() => window.__keystrokes.splice(0));
  // Focused once: the keys go straight to the box, without finding it anew.
  await page.getByLabel("Search clients").focus();
  for (const ch of text) {
    await page.keyboard.press(ch === " " ? "Space" : ch);
    // About the pace of quick typing: each keystroke gets its own frame.
    await page.waitForTimeout(150);
  }
  // Every key's frame, however long the machine takes to paint it.
  await page.waitForFunction(() => window.__keystrokes.every((k) => k.end !== null), null, { timeout: 60_000 });
  return page.evaluate(() => window.__keystrokeTimes());
}

/** A browser context serving the built page, with the stand-in native side. */
export async function pageContext(browser, native) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
  await context.route(`${kOrigin}/**`, async (route) => {
    const url = new URL(route.request().url());
    const file = url.pathname === "/" ? "/index.html" : url.pathname;
    try {
      const body = await readFile(path.join(dist, file));
      await route.fulfill({ body, contentType: kTypes[path.extname(file)] ?? "application/octet-stream" });
    } catch {
      await route.fulfill({ status: 404, body: "" });
    }
  });
  await context.addInitScript(fakeNative, native);
  return context;
}

/** Opens the Clients page with 20,000 clients and times keystrokes in its search. */
export async function measureSearch(browser) {
  const context = await pageContext(browser, { count: kClientCount });
  await context.addInitScript(installProbe);
  const page = await context.newPage();
  await page.goto(`${kOrigin}/`);
  await page.getByRole("button", { name: "Clients", exact: true }).click();
  await page.getByText(`${kClientCount} total`).waitFor();

  const runs = { unsorted: [], sorted: [] };
  const search = page.getByLabel("Search clients");
  // Each phrase narrows the list key by key, then starts again from all clients.
  for (const phrase of ["client 1", "berg", "volvo 12", "zzq"]) {
    runs.unsorted.push(...(await typeAndMeasure(page, phrase)));
    await search.fill("");
  }
  // Sorted by name: each keystroke changes which clients fill the first page.
  await page.getByRole("button", { name: "Name", exact: true }).click();
  for (const phrase of ["berg", "client 7", "ozola"]) {
    runs.sorted.push(...(await typeAndMeasure(page, phrase)));
    await search.fill("");
  }
  await context.close();
  return runs;
}

export function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => Math.round(sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]);
  return { keystrokes: times.length, median: at(0.5), p90: at(0.9), max: at(1) };
}

/** Headless Chromium as the timing scripts start it. */
export function launchChromium() {
  // Playwright gives the browser a new empty profile of its own.
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

async function main() {
  const browser = await launchChromium();
  let worst = 0; // the median: the machine is shared, single keys can stall on it
  try {
    const runs = await measureSearch(browser);
    for (const [name, times] of Object.entries(runs)) {
      const s = summary(times);
      worst = Math.max(worst, s.median);
      console.log(
        `search keystroke to paint, ${kClientCount} clients, ${name}: ` +
          `median ${s.median} ms, p90 ${s.p90} ms, max ${s.max} ms (${s.keystrokes} keys)`,
      );
    }
  } finally {
    await browser.close();
  }
  if (worst > kBudgetMs) {
    console.error(`median keystroke ${worst} ms exceeds ${kBudgetMs} ms`);
    process.exit(1);
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) await main();
