// The client list and the dashboard at the default window, with values of
// everyday length: what a user reads whole must show whole. Measured in the real
// window, in the engine's own layout:
// - phone numbers with blanks, dates, times, statuses, numbers and every header
//   are not cut (a cell's content no wider than its box);
// - a due visit's "Done" button lies inside its cell;
// - the filter row's controls each lie inside their own column, none over another;
// - the table's scroll bars, and those of the Today panel, are not painted
//   over an open dialog;
// - a busy day scrolls inside the dashboard's Today panel, and the chart's tips
//   stay inside their panel.
import { setTimeout as sleep } from "node:timers/promises";
import { readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { tmpdir } from "node:os";
import { decodePng, differingPixels } from "../pixels.mjs";

/** Two more list fields, whose headers and filters are the crowded ones. */
export const everydayFields = [
  { label: "Loyalty number", kind: "number", required: false, showInList: true, options: [] },
  { label: "Newsletter", kind: "boolean", required: false, showInList: true, options: [] },
];

// Phone numbers as people write them, with blanks, in a few countries' forms.
const kPhones = ["+33 6 12 34 56 78", "+44 7700 900123", "+371 2000 1234", "+1 (555) 010-2345"];

/** Client i's values of the phone field (f2) and of the two fields above (f9, f10). */
export function everydayValues(i) {
  return { f2: kPhones[i % kPhones.length], f9: 100_000 + i * 37, f10: i % 2 === 0 };
}

// The columns whose every value is of everyday length, by header.
const kWhole = ["Phone", "Birthday", "Last visit", "Next visit", "Status", "Loyalty number", "Newsletter", "VIP"];

function cellsCut(headers) {
  const table = document.querySelector('table[aria-label="Clients"]');
  const heads = [...table.querySelectorAll("thead tr:first-child th")];
  const cut = [];
  // A box whose content is wider than itself, its own or a child's (a truncating label).
  const over = (el) => [el, ...el.querySelectorAll("*")].find((e) => e.clientWidth > 1 && e.scrollWidth > e.clientWidth);
  for (const th of heads.slice(1)) {
    const bad = over(th);
    if (bad) cut.push(`header "${th.textContent.trim()}" ${bad.scrollWidth}px in ${bad.clientWidth}px`);
  }
  let cells = 0;
  for (const label of headers) {
    const at = heads.findIndex((th) => th.textContent.trim() === label);
    if (at < 0) {
      cut.push(`no column "${label}"`);
      continue;
    }
    for (const tr of table.querySelectorAll("tbody tr")) {
      const td = tr.children[at];
      cells++;
      const bad = over(td);
      if (bad) cut.push(`${label} "${td.textContent.trim()}" ${bad.scrollWidth}px in ${bad.clientWidth}px`);
    }
  }
  return { ok: cut.length === 0 && cells > 0, detail: `${cells} cells of ${headers.length} columns; ${cut.slice(0, 4).join("; ")}${cut.length > 4 ? `; ${cut.length} in all` : ""}` };
}

function doneInside() {
  const buttons = [...document.querySelectorAll('table[aria-label="Clients"] tbody button[aria-label^="Mark visit of"][aria-label*=" on "]')];
  const out = buttons.filter((b) => {
    const r = b.getBoundingClientRect();
    const c = b.closest("td").getBoundingClientRect();
    return r.left < c.left || r.right > c.right || r.top < c.top || r.bottom > c.bottom;
  });
  return { ok: buttons.length > 0 && out.length === 0, detail: `${out.length} of ${buttons.length} "Done" buttons outside their cell` };
}

function filtersApart() {
  const table = document.querySelector('table[aria-label="Clients"]');
  const cells = [...table.querySelectorAll("thead tr:nth-child(2) th")].slice(1);
  const boxes = cells.map((th) => ({ th, control: th.querySelector("select, input") }));
  const bad = [];
  for (const { th, control } of boxes) {
    if (!control) {
      bad.push(`a filter cell without a control`);
      continue;
    }
    const box = (control.tagName === "INPUT" ? control.parentElement : control).getBoundingClientRect();
    const cell = th.getBoundingClientRect();
    if (box.left < cell.left - 0.5 || box.right > cell.right + 0.5) bad.push(`"${control.getAttribute("aria-label")}" ${box.left.toFixed(0)}–${box.right.toFixed(0)} outside its column ${cell.left.toFixed(0)}–${cell.right.toFixed(0)}`);
  }
  for (let i = 1; i < boxes.length; i++) {
    const [a, b] = [boxes[i - 1].control, boxes[i].control];
    if (a && b && a.getBoundingClientRect().right > b.getBoundingClientRect().left + 0.5) bad.push(`"${a.getAttribute("aria-label")}" covers "${b.getAttribute("aria-label")}"`);
  }
  return { ok: bad.length === 0, detail: `${boxes.length} filters; ${bad.slice(0, 4).join("; ")}` };
}

// A filter set on a column far to the right, the row closed and opened again:
// the filter is scrolled into view.
async function activeFilterInView(look) {
  await look.run(() => {
    const box = document.querySelector('table[aria-label="Clients"]').parentElement;
    box.scrollLeft = 0;
    window.__look.setValue(document.querySelector('[aria-label="Filter Loyalty number"]'), ">100000");
    window.__look.byText("button", "Advanced filters").click();
  });
  await look.waitFor(() => !document.querySelector('[aria-label="Filter Loyalty number"]'));
  await look.run(() => window.__look.byText("button", "Advanced filters").click());
  await look.waitFor(() => !!document.querySelector('[aria-label="Filter Loyalty number"]'));
  await look.frames();
  await look.state("client list", "an active filter off to the side is scrolled into view when the filter row opens", () => {
    const input = document.querySelector('[aria-label="Filter Loyalty number"]');
    const box = input.closest("table").parentElement.getBoundingClientRect();
    const name = input.closest("table").querySelector("thead tr:nth-child(2) th:nth-child(2)").getBoundingClientRect();
    const r = input.getBoundingClientRect();
    const ok = r.left >= name.right - 0.5 && r.right <= box.right + 0.5;
    window.__look.setValue(input, "");
    return { ok, detail: `the filter at ${r.left.toFixed(0)}–${r.right.toFixed(0)}, the view ${name.right.toFixed(0)}–${box.right.toFixed(0)}` };
  });
}

// ---- the scroll bar and an open dialog, from two screenshots ----

// `mark` gives the scrolling area under test the attribute data-look-bars,
// `open` opens a dialog over it; both run in the page.
async function barsUnderDialog(look, page, mark, open) {
  const shot = async (name) => {
    const file = join(tmpdir(), `tovarelle-look-${process.pid}-${name}.png`);
    await look.frames();
    await look.app.screenshot(file);
    const pixels = decodePng(readFileSync(file));
    rmSync(file);
    return pixels;
  };
  await look.run(mark);
  await look.run(open);
  await look.waitFor(() => !!document.querySelector('[role="dialog"]'));
  await look.settle();
  // The bars as they show right after the area scrolled.
  await look.run(() => {
    const box = document.querySelector("[data-look-bars]");
    box.scrollLeft = 40;
    box.scrollTop = 40;
  });
  await sleep(100);
  const withBars = await shot("bars");
  // Where the area's bars can be (its bottom and right edges) within the
  // dialog; the dialog's own bar, which fades by itself, lies elsewhere.
  const zones = await look.run(() => {
    const d = window.__look.topDialog().getBoundingClientRect();
    const box = document.querySelector("[data-look-bars]");
    const t = box.getBoundingClientRect();
    box.style.overflow = "hidden";
    const s = devicePixelRatio;
    const clip = (z) => ({ left: Math.max(z.left, d.left) * s, right: Math.min(z.right, d.right) * s, top: Math.max(z.top, d.top) * s, bottom: Math.min(z.bottom, d.bottom) * s });
    return [clip({ left: t.left, right: t.right, top: t.bottom - 16, bottom: t.bottom }), clip({ left: t.right - 16, right: t.right, top: t.top, bottom: t.bottom })];
  });
  await sleep(100);
  const withoutBars = await shot("nobars");
  const n = zones.reduce((sum, z) => sum + differingPixels(withBars, withoutBars, z), 0);
  const crossed = zones.some((z) => z.right > z.left && z.bottom > z.top);
  look.record(page, "its scroll bars are not painted over an open dialog", crossed && n === 0, `${n} pixels of the dialog where the bars run differ with them hidden${crossed ? "" : "; the bars don't cross the dialog here"}`);
  await look.run(() => {
    const box = document.querySelector("[data-look-bars]");
    box.style.overflow = "";
    box.scrollLeft = box.scrollTop = 0;
    box.removeAttribute("data-look-bars");
    window.__look.byText("button", "Close", window.__look.topDialog()).click();
  });
  await look.waitFor(() => !document.querySelector('[role="dialog"]'));
}

/** The client list's checks; the filter row is open. */
export async function checkClientList(look) {
  await look.state("client list", "everyday values and every header whole, not cut", cellsCut, kWhole);
  await look.state("client list", '"Done" buttons inside their cells', doneInside);
  await look.state("client list", "each filter inside its column, none over another", filtersApart);
  await activeFilterInView(look);
  // The far side too, for the eye: from the visit dates and "Done" on.
  await look.run(() => {
    const table = document.querySelector('table[aria-label="Clients"]');
    const heads = [...table.querySelectorAll("thead tr:first-child th")];
    const last = heads.find((th) => th.textContent.trim() === "Last visit");
    table.parentElement.scrollLeft += last.getBoundingClientRect().left - heads[1].getBoundingClientRect().right;
  });
  await look.shot(`${look.theme}-client-list-visits`);
  await look.run(() => {
    document.querySelector('table[aria-label="Clients"]').parentElement.scrollLeft = 0;
  });
  await barsUnderDialog(
    look,
    "client list",
    () => document.querySelector('table[aria-label="Clients"]').parentElement.setAttribute("data-look-bars", ""),
    () => document.querySelector('table[aria-label="Clients"] tbody button[aria-label^="Open "]').click(),
  );
}

/** The dashboard's checks, on a day with many visits. */
export async function checkDashboard(look) {
  await look.state("dashboard", "a busy day scrolls inside the Today panel, all its rows kept; the columns stay balanced", () => {
    const panel = [...document.querySelectorAll("section")].find((s) => s.querySelector("h2")?.textContent === "Today");
    const list = panel.querySelector(".overflow-y-auto");
    const rows = panel.querySelectorAll('button[aria-label^="Mark visit of"]').length;
    const grid = panel.parentElement.parentElement;
    // A grid stretches its columns: what counts is how far their panels reach.
    const reach = (column) => column.lastElementChild.getBoundingClientRect().bottom - column.getBoundingClientRect().top;
    const [left, right] = [...grid.children].map(reach);
    const ok = !!list && list.scrollHeight > list.clientHeight && left <= right * 1.4;
    return { ok, detail: `${rows} rows today; columns ${left.toFixed(0)}px and ${right.toFixed(0)}px` };
  });
  await look.state("dashboard", "every day's tip of the chart inside its panel", () => {
    const chart = document.querySelector('[role="img"][aria-label^="Appointments per day"]');
    const panel = chart.closest("section").getBoundingClientRect();
    const tips = [...chart.querySelectorAll("span")].filter((s) => s.textContent.includes("appointment"));
    const out = tips.filter((tip) => {
      tip.style.display = "block";
      const r = tip.getBoundingClientRect();
      tip.style.display = "";
      return r.left < panel.left || r.right > panel.right || r.top < panel.top;
    });
    return { ok: tips.length === 14 && out.length === 0, detail: `${out.length} of ${tips.length} tips outside the panel` };
  });
  await barsUnderDialog(
    look,
    "dashboard",
    () => {
      const today = [...document.querySelectorAll("section")].find((s) => s.querySelector("h2")?.textContent === "Today");
      today.querySelector(".overflow-y-auto").setAttribute("data-look-bars", "");
    },
    () => document.querySelector('button[aria-label^="Mark visit of"]').click(),
  );
}
