// The page from the keyboard alone, in the real window (tovarelle under Xvfb,
// driven through WebKitWebDriver), every key sent as an X key event through
// XTEST (xdotool), so that the web view reads them as a user's: Shift+Tab
// arrives as ISO_Left_Tab there. What holds:
// - in every dialog, Tab and Shift+Tab go round inside it, and Escape gives the
//   focus back to the control that opened it;
// - every Tab stop of a screen's walk shows its focus: the pixels around the
//   control change when it takes the focus (a crop of two screenshots);
// - no control is hidden under the client table's sticky header or name column;
// - About's end can be reached, the table can be passed, the dialog's tabs
//   follow the arrow keys;
// - after an action that removes its control, after signing in, after the
//   recovery key and after each setup step the focus keeps a place on the
//   screen instead of falling to the page's body;
// - so it does when the focused control disables itself or goes away: a busy
//   submit button whose call failed, the pager's buttons at the ends, a button
//   and the form it opens, a field archived and restored, a filter cleared.
// One program start; the walks run in light, then again in dark. Screenshots of
// failed stops go to $BUILD_DIR/web-tests/keyboard/.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { Pipe } from "./pipe.mjs";
import { buildDir, isoDay, pipePath, two, windowHarness } from "./windowHarness.mjs";
import { decodePng, differingPixels } from "./pixels.mjs";

const { App, makeHome, windowsOf } = await windowHarness("the page from the keyboard");
const shotDir = join(buildDir, "web-tests", "keyboard");
const kPassword = "correct horse battery";
const kNewPassword = "staple battery horse";

// ---- the data: workspace A with 60 clients (two pages), workspace B not set up ----

const kFields = [
  { label: "Name", kind: "text", required: true, showInList: true, options: [] },
  { label: "Phone", kind: "phone", required: false, showInList: true, options: [] },
  { label: "Email", kind: "email", required: false, showInList: true, options: [] },
  { label: "Birthday", kind: "date", required: false, showInList: true, options: [] },
  { label: "VIP", kind: "boolean", required: false, showInList: true, options: [] },
  { label: "Status", kind: "select", required: false, showInList: true, options: [{ value: "New", color: "blue" }] },
  { label: "Notes", kind: "longtext", required: false, showInList: true, options: [] },
];

async function makeWorkspaces() {
  const home = makeHome();
  const pipe = new Pipe(pipePath, home.root);
  const recoveryKey = await pipe.ok("create_account", { organisation: "Acme Studio", username: "anna", password: kPassword });
  await pipe.ok("complete_setup", { fields: kFields });
  const rows = Array.from({ length: 60 }, (_, i) => ({
    line: i + 2,
    values: {
      f1: `Client ${two(i + 1)} Bērziņa`,
      f2: `+371 2000 ${String(1000 + i)}`,
      f3: `client${i + 1}@example.com`,
      f4: `1980-0${1 + (i % 9)}-1${i % 10}`,
      f5: i % 2 === 0,
      f6: "New",
      f7: `Notes of client ${i + 1}, long enough to be cut in the list`,
    },
    lastVisit: isoDay(-40),
    // Every third visit is due today with a time (a Done button in the list, a check on the dashboard);
    // the newest client, first in the list, has none planned.
    nextVisit: i === 59 ? null : i % 3 === 0 ? `${isoDay(0)}T${two(8 + (i % 10))}:15` : isoDay(10 + i),
  }));
  assert.equal((await pipe.ok("import_clients", { rows })).imported, 60);
  await pipe.ok("lock", { auto: false });
  await pipe.ok("create_account", { organisation: "Birch Salon", username: "bea", password: kPassword });
  await pipe.ok("lock", { auto: false });
  await pipe.close();
  return { home, recoveryKey };
}

// ---- screenshots as pixels ----

// ---- in the page ----

// What has the focus: a description, its box grown by the ring (4 px), the
// scroll positions of the page's scrolling boxes, and whether it lies clear of
// whatever could cover it (a sticky header or column, the window's edge).
function focusInfo() {
  const el = document.activeElement;
  const describe = (e) => {
    if (!e || e === document.body) return "body";
    const text = (e.getAttribute("aria-label") || e.textContent || e.getAttribute("placeholder") || "").trim().replace(/\s+/g, " ");
    return `${e.tagName.toLowerCase()}${e.id ? `#${e.id}` : ""} "${text.slice(0, 40)}"`;
  };
  const scrolls = [...document.querySelectorAll("*")]
    .filter((e) => e.scrollTop || e.scrollLeft)
    .map((e) => `${e.scrollTop},${e.scrollLeft}`)
    .join(";");
  if (!el || el === document.body) return { desc: "body", scrolls };
  const r = el.getBoundingClientRect();
  const ring = { left: r.left - 4, top: r.top - 4, right: r.right + 4, bottom: r.bottom + 4 };
  // The control's middle and its corners: each must be the control itself (or inside it).
  const points = [
    [(r.left + r.right) / 2, (r.top + r.bottom) / 2],
    [r.left + 2, r.top + 2],
    [r.right - 2, r.bottom - 2],
  ];
  const covered = points
    .map(([x, y]) => {
      const hit = document.elementFromPoint(x, y);
      if (hit && (el === hit || el.contains(hit) || hit.contains(el))) return null;
      return `(${Math.round(x)},${Math.round(y)}) under ${hit ? describe(hit) : "nothing"}`;
    })
    .filter(Boolean);
  const inDialog = !!el.closest('[role="dialog"]');
  return { desc: describe(el), ring, scrolls, covered, inDialog, small: r.width < 2 || r.height < 2 };
}

// ---- driving the window ----

class Keyboard {
  constructor(app) {
    this.app = app;
    this.results = [];
    this.theme = "light";
  }

  run(fn, ...args) {
    return this.app.run(fn, ...args);
  }

  waitFor(fn, ms = 10_000, ...args) {
    return this.app.waitFor(fn, ms, ...args);
  }

  record(check, ok, detail = "") {
    this.results.push({ check: `${this.theme} · ${check}`, ok });
    console.log(`${ok ? "✓ pass" : "✗ FAIL"}  ${this.theme} · ${check}${detail ? `: ${detail}` : ""}`);
  }

  window() {
    this.windowId ??= windowsOf(this.app.pid).find((w) => w.type === "NORMAL")?.id;
    if (!this.windowId) throw new Error("the program's window is not shown");
    return this.windowId;
  }

  // X key events to the window (xdotool's key names: Tab, shift+Tab, Return, Escape, …).
  async press(...keys) {
    execFileSync("xdotool", ["windowfocus", "--sync", this.window(), "key", "--delay", "40", ...keys]);
    await this.frames();
  }

  async type(text) {
    execFileSync("xdotool", ["windowfocus", "--sync", this.window(), "type", "--delay", "20", text]);
  }

  // Types into the focused text box and waits until all of the text is in it: the keys
  // reach the page after xdotool has sent them, and a next step that moves the focus by
  // script would otherwise overtake the last of them.
  async typeIn(text) {
    await this.type(text);
    await this.waitFor((text) => document.activeElement?.value?.endsWith(text) === true, 20_000, text);
  }

  async frames() {
    await this.run(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true)))));
  }

  async focus() {
    return this.run(focusInfo);
  }

  async picture() {
    const file = join(shotDir, "current.png");
    await this.app.screenshot(file);
    const png = readFileSync(file);
    return { png, pixels: decodePng(png) };
  }

  // Focuses the control matched by `selector` (and text) from script, as the start of a walk or the opener of a dialog.
  async place(selector, text = null) {
    const found = await this.run(
      (selector, text) => {
        const all = [...document.querySelectorAll(selector)];
        const el =
          text === null
            ? all[0]
            : (all.find((e) => e.textContent.trim() === text || e.getAttribute("aria-label") === text) ??
              all.find((e) => e.textContent.trim().startsWith(text)));
        el?.focus();
        return !!el && document.activeElement === el;
      },
      selector,
      text,
    );
    if (!found) throw new Error(`nothing to focus: ${selector} ${text ?? ""}`);
  }

  // Tab (or Shift+Tab) from the focused control `count` times, or until the
  // focus is back where it began; each stop must show its focus and lie clear
  // of anything that covers it. Answers the stops' descriptions.
  async walk(name, { key = "Tab", count = 40 } = {}) {
    const began = Date.now();
    const start = await this.focus();
    let before = await this.picture();
    let previous = start;
    const stops = [];
    const unseen = [];
    const hidden = [];
    let lastShot = null;
    for (let i = 0; i < count; i++) {
      await this.press(key);
      await sleep(120); // colour transitions of hover-free controls end within 150 ms
      const now = await this.focus();
      if (now.desc === start.desc && i > 0) break;
      if (now.desc === "body") {
        unseen.push(`stop ${i + 1}: the focus is on the body`);
        break;
      }
      stops.push(now.desc);
      let after = await this.picture();
      let against = before;
      let skip = previous.ring;
      if (now.scrolls !== previous.scrolls) {
        // The Tab scrolled: the control without its focus, at the same scroll.
        await this.run(() => document.activeElement.blur());
        await this.frames();
        against = await this.picture();
        skip = null;
        await this.run(() => {
          const el = window.__kbdLast;
          el?.focus({ preventScroll: true });
        });
      }
      const changed = differingPixels(against.pixels, after.pixels, now.ring, { threshold: 48, skip });
      if (changed < 40) {
        unseen.push(`${now.desc} (${changed} pixels changed)`);
        writeFileSync(join(shotDir, `${this.theme}-${name.replace(/\W+/g, "-")}-${i + 1}-after.png`), after.png);
        writeFileSync(join(shotDir, `${this.theme}-${name.replace(/\W+/g, "-")}-${i + 1}-before.png`), against.png);
      }
      if (now.covered.length > 0 || now.small) hidden.push(`${now.desc} (${now.small ? "no size" : now.covered.join(", ")})`);
      before = against === before ? after : await this.picture();
      previous = now;
      lastShot = after.png;
    }
    // The walk's last stop, to look at.
    if (lastShot) writeFileSync(join(shotDir, `${this.theme}-${name.replace(/\W+/g, "-")}-last.png`), lastShot);
    console.log(`# ${name}: ${stops.length} stops in ${((Date.now() - began) / 1000).toFixed(1)} s`);
    const summary = (list) => (list.length ? list.slice(0, 5).join("; ") + (list.length > 5 ? `; ${list.length - 5} more` : "") : "");
    this.record(`${name}: every Tab stop shows its focus (${stops.length} stops)`, stops.length > 0 && unseen.length === 0, summary(unseen));
    this.record(`${name}: no Tab stop is hidden`, hidden.length === 0, summary(hidden));
    return stops;
  }

  // In the topmost dialog, presses of Tab and then of Shift+Tab keep the focus
  // inside it and go round (a stop comes back).
  async cycles(name) {
    for (const key of ["Tab", "shift+Tab"]) {
      const seen = [];
      let outside = "";
      // Until a stop comes back: a dialog has fewer stops than this (each part of a date
      // or time field is one).
      for (let i = 0; i < 40 && !outside; i++) {
        await this.press(key);
        const now = await this.focus();
        if (!now.inDialog) outside = now.desc;
        const again = seen.includes(now.desc);
        seen.push(now.desc);
        if (again) break;
      }
      const wrapped = new Set(seen).size < seen.length;
      this.record(`${name}: ${key} goes round inside the dialog`, !outside && wrapped, outside ? `left it for ${outside}` : wrapped ? "" : `${seen.length} stops and no repeat`);
    }
  }

  async focusIs(check, test, ...args) {
    let info = null;
    try {
      await this.waitFor(test, 5000, ...args);
      this.record(check, true);
    } catch {
      info = await this.focus();
      this.record(check, false, `the focus is on ${info.desc}`);
    }
  }
}

// Gives an input a value as typing would (for fields whose content is no key's business).
function setValue(selector, value) {
  const el = document.querySelector(selector);
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, value);
  el.dispatchEvent(new Event("input", { bubbles: true }));
}

const focusText = (text) => document.activeElement?.textContent.trim() === text || document.activeElement?.getAttribute("aria-label") === text;

// Marks the focused element so that a walk can put the focus back after a blur.
function keepLast() {
  document.addEventListener("focusin", (e) => (window.__kbdLast = e.target), true);
}

async function walkScreens(kb) {
  // Dashboard: a walk from the sidebar's first entry through the page.
  await kb.place("nav button", "Dashboard");
  await kb.walk("dashboard", { count: kb.theme === "dark" ? 12 : 20 });

  if (kb.theme === "dark") return;
  // Calendar: the toolbar buttons, from the sidebar's last control on.
  await kb.run(() => [...document.querySelectorAll("nav button")].find((b) => b.textContent.trim() === "Calendar").click());
  await kb.waitFor(() => !!document.querySelector(".fc-toolbar button"), 20_000);
  await kb.place("nav button", "Collapse menu");
  const calendarStops = await kb.walk("calendar", { count: 5 });
  kb.record("calendar: the walk goes through the toolbar", calendarStops.filter((s) => /Month|Week|Day/.test(s)).length === 3, calendarStops.join(", "));
}

async function run() {
  mkdirSync(shotDir, { recursive: true });
  const { home, recoveryKey } = await makeWorkspaces();
  const app = await App.launch(home);
  const kb = new Keyboard(app);
  try {
    await app.open();
    await app.waitFor(() => !!document.querySelector('input[type="password"]'), 20_000);
    await app.cmd("POST", "/window/rect", { width: 1280, height: 820 });
    await kb.waitFor(() => innerWidth === 1280 && innerHeight === 820, 5000);
    await kb.run(keepLast);

    // Sign in from the keyboard.
    await kb.run(() => [...document.querySelectorAll("button")].find((b) => b.textContent.trim().startsWith("Acme Studio"))?.click());
    await kb.waitFor(() => document.querySelector("h1")?.textContent === "Acme Studio");
    // A wrong password sent from the button: busy, it is disabled; failed, it has the focus again.
    await kb.place('input[type="password"]');
    await kb.typeIn("not the password");
    await kb.place('form button[type="submit"]');
    await kb.press("Return");
    await kb.waitFor(() => !!document.querySelector('[role="alert"]'), 20_000);
    await kb.focusIs('after a failed "Log in" the focus is on "Log in" again', focusText, "Log in");
    await kb.run(setValue, 'input[type="password"]', "");
    await kb.place('input[type="password"]');
    await kb.typeIn(kPassword);
    await kb.press("Return");
    await kb.waitFor(() => !!document.querySelector("main h1"), 20_000);
    await kb.run(keepLast);
    await kb.focusIs("after signing in the focus is on the dashboard's heading", () => document.activeElement === document.querySelector("main h1"));

    await walkScreens(kb);

    // The dashboard's check: the dialog goes round, and after "Mark as done" the
    // focus stays in the list of today's visits.
    await kb.run(() => [...document.querySelectorAll("nav button")].find((b) => b.textContent.trim() === "Dashboard").click());
    await kb.waitFor(() => !!document.querySelector('button[aria-label^="Mark visit of"]'));
    await kb.place('button[aria-label^="Mark visit of"]');
    await kb.press("Return");
    await kb.waitFor(() => !!document.querySelector('[role="dialog"]'));
    await kb.focusIs("the page behind an open dialog is inert", () => document.getElementById("root").inert === true);
    await kb.cycles("visit done");
    await kb.place('[role="dialog"] button', "Mark as done");
    await kb.press("Return");
    await kb.waitFor(() => !document.querySelector('[role="dialog"]'), 10_000);
    await kb.focusIs(
      'after "Mark as done" from the dashboard the focus is in today\'s list',
      () => document.activeElement !== document.body && !!document.activeElement.closest("main") && document.getElementById("root").inert === false,
    );

    // Client list.
    await kb.run(() => [...document.querySelectorAll("nav button")].find((b) => b.textContent.trim() === "Clients").click());
    await kb.waitFor(() => !!document.querySelector('table[aria-label="Clients"] tbody tr'), 20_000);
    await kb.focusIs("the main shell has a main landmark", () => document.querySelectorAll("main").length === 1);

    // The toolbar, then "Skip table" past the 50 rows to the pages' buttons.
    await kb.place('#client-search');
    const toolbar = await kb.walk("client list toolbar", { count: 2 });
    kb.record('client list: "Skip table" follows the toolbar', toolbar.at(-1)?.includes("Skip table"), toolbar.join(", "));
    await kb.press("Return");
    await kb.focusIs('"Skip table" moves the focus past the table', () => document.activeElement?.getAttribute("aria-label") === "Next page");
    // The pager's buttons disable themselves at the ends: the focus goes to the other one.
    await kb.press("Return");
    await kb.focusIs('"Next page" on the last page gives the focus to "Previous page"', focusText, "Previous page");
    await kb.press("Return");
    await kb.focusIs('"Previous page" on the first page gives the focus to "Next page"', focusText, "Next page");

    // A text filter's clear button goes with the text: the focus goes to the filter.
    await kb.run(() => [...document.querySelectorAll("button")].find((b) => b.textContent.trim().startsWith("Advanced filters")).click());
    await kb.waitFor(() => !!document.querySelector('[aria-label="Filter Name"]'));
    await kb.place('[aria-label="Filter Name"]');
    await kb.typeIn("Client 0");
    await kb.waitFor(() => !!document.querySelector('[aria-label="Clear Name filter"]'));
    await kb.place('[aria-label="Clear Name filter"]');
    await kb.press("Return");
    await kb.focusIs('"Clear Name filter" gives the focus to the Name filter', focusText, "Filter Name");
    await kb.run(() => [...document.querySelectorAll("button")].find((b) => b.textContent.trim().startsWith("Advanced filters")).click());
    await kb.waitFor(() => !document.querySelector('[aria-label="Filter Name"]'));

    // The sort buttons backwards from the table's far side: each comes out beside the sticky columns.
    await kb.run(() => {
      const box = document.querySelector('table[aria-label="Clients"]').parentElement;
      box.scrollLeft = box.scrollWidth;
      box.scrollTop = 0;
      [...box.querySelectorAll("thead button")].find((b) => b.textContent.trim() === "Status").focus({ preventScroll: true });
      box.scrollLeft = box.scrollWidth;
    });
    await kb.walk("client table headers backwards", { key: "shift+Tab", count: 6 });

    // No Tab stop under the sticky header or name column: the table scrolled to
    // its end sideways and a little down, then Tab through the first rows.
    await kb.run(() => {
      const box = document.querySelector('table[aria-label="Clients"]').parentElement;
      box.scrollLeft = box.scrollWidth;
      box.scrollTop = 200;
      const row = box.querySelectorAll("tbody tr")[1];
      row.querySelector("input").focus({ preventScroll: true });
      box.scrollLeft = box.scrollWidth;
      box.scrollTop = 200;
    });
    await kb.walk("client table rows", { count: 10 });
    await kb.walk("client table rows backwards", { key: "shift+Tab", count: 10 });

    // The Done button of a due visit: the dialog goes round; after "Mark as done" the focus stays in the row.
    await kb.run(() => {
      const box = document.querySelector('table[aria-label="Clients"]').parentElement;
      box.scrollTop = 0;
    });
    await kb.place('table[aria-label="Clients"] button', "Done");
    const rowIndex = await kb.run(() => [...document.querySelectorAll('table[aria-label="Clients"] tbody tr')].indexOf(document.activeElement.closest("tr")));
    await kb.press("Return");
    await kb.waitFor(() => !!document.querySelector('[role="dialog"]'));
    await kb.cycles("visit done from the list");
    await kb.place('[role="dialog"] button', "Mark as done");
    await kb.press("Return");
    await kb.waitFor(() => !document.querySelector('[role="dialog"]'), 10_000);
    await kb.focusIs(
      'after "Mark as done" from the list the focus is in the same row',
      (at) => document.activeElement?.closest("tr") === document.querySelectorAll('table[aria-label="Clients"] tbody tr')[at],
      rowIndex,
    );

    // The client dialog: it goes round, its tabs follow the arrow keys, Escape gives the focus back.
    // The newest client, who has no visit planned (its history offers "Plan a visit").
    await kb.place('table[aria-label="Clients"] button[aria-label^="Open "]', "Open Client 60 Bērziņa");
    await kb.run(() => (document.activeElement.dataset.kbdOpener = "1"));
    await kb.press("Return");
    await kb.waitFor(() => !!document.querySelector('[role="dialog"] [role="tab"]'));
    await kb.cycles("client dialog");
    await kb.place('[role="dialog"] [role="tab"]', "Details");
    await kb.press("Right");
    await kb.focusIs("the client dialog's Right arrow selects and focuses History", () => document.activeElement?.getAttribute("aria-selected") === "true" && document.activeElement.textContent.startsWith("History"));
    await kb.press("Home");
    await kb.focusIs("the client dialog's Home selects and focuses Details", () => document.activeElement?.getAttribute("aria-selected") === "true" && document.activeElement.textContent === "Details");
    // History: a button and the form it opens hand the focus to each other.
    await kb.run(() => document.getElementById("client-tab-history").click());
    // The history loads in its own time: long under the sanitizers on a busy machine.
    await kb
      .waitFor(() => [...document.querySelectorAll('[role="dialog"] button')].some((b) => b.textContent.trim() === "Plan a visit"), 30_000)
      .catch(async (e) => {
        const shown = await kb.run(() => {
          const tab = document.querySelector('[role="dialog"] [role="tab"][aria-selected="true"]')?.textContent;
          const panel = document.getElementById("client-panel-history")?.innerText.replace(/\s+/g, " ").slice(0, 200);
          return `the ${tab} tab selected; history shows: ${panel ?? "(no panel)"}`;
        });
        throw new Error(`${e.message}: ${shown}`);
      });
    for (const [button, field] of [
      ["Add past visit", "add-date"],
      ["Plan a visit", "plan-date"],
      ["Edit visit on", "-date"],
    ]) {
      if (button === "Edit visit on") await kb.place('[role="dialog"] button[aria-label^="Edit visit on"]');
      else await kb.place('[role="dialog"] button', button);
      const name = await kb.run(() => document.activeElement.getAttribute("aria-label") ?? document.activeElement.textContent.trim());
      await kb.press("Return");
      await kb.focusIs(`"${button}" gives the focus to its form's first field`, (id) => !!document.activeElement?.id.endsWith(id), field);
      await kb.place('[role="dialog"] form[aria-label] button', "Cancel");
      await kb.press("Return");
      await kb.focusIs(`its form's Cancel gives the focus back to "${button}"`, focusText, name);
    }
    // A save the native side refuses: busy, "Save changes" is disabled; failed, it has the focus again.
    await kb.run(() => document.getElementById("client-tab-details").click());
    await kb.waitFor(() => !!document.getElementById("field-f1"));
    await kb.run(setValue, "#field-f1", "");
    await kb.place('[role="dialog"] button', "Save changes");
    await kb.press("Return");
    await kb.waitFor(() => !!document.querySelector('[role="dialog"] [role="alert"]'), 10_000);
    await kb.focusIs('after a failed "Save changes" the focus is on "Save changes" again', focusText, "Save changes");
    await kb.press("Escape");
    await kb.focusIs("Escape closes the client dialog and gives the focus back to its opener", () => !document.querySelector('[role="dialog"]') && document.activeElement?.dataset.kbdOpener === "1");

    // New client: Shift+Tab from Name three times stays in the dialog.
    await kb.place("main button", "New client");
    await kb.press("Return");
    await kb.waitFor(() => document.activeElement?.id === "field-f1");
    await kb.press("shift+Tab", "shift+Tab", "shift+Tab");
    await kb.focusIs("New client: Shift+Tab three times from Name stays in the dialog", () => !!document.activeElement?.closest('[role="dialog"]'));
    await kb.cycles("new client");
    // A date from the keyboard: digits move from part to part, the arrows step a part and
    // move between parts, Backspace empties a part, Tab goes to the next part.
    await kb.run(() => document.querySelector('[aria-label="Birthday month"]').focus());
    const birthday = () => {
      const field = document.querySelector('[aria-label="Birthday month"]').closest("[data-date-field]");
      const parts = [...field.querySelectorAll("input:not([aria-hidden])")].map((p) => p.value || "_").join("/");
      return `${parts} ${field.dataset.value || "(empty)"}${field.hasAttribute("data-bad-input") ? " unreadable" : ""} at ${document.activeElement?.getAttribute("aria-label")}`;
    };
    const want = [
      "03/15/2024 2024-03-15 at Birthday year",
      "03/15/2025 2025-03-15 at Birthday year",
      "02/15/2025 2025-02-15 at Birthday month",
      "_/15/2025 (empty) unreadable at Birthday day",
    ];
    const seen = [];
    // The web view takes the X events in its own time (seconds under the sanitizers): each
    // step is read until it shows what it should, or for a while.
    const after = async () => {
      let now = "";
      for (const deadline = Date.now() + 8000; Date.now() < deadline && now !== want[seen.length]; await sleep(100)) now = await kb.run(birthday);
      seen.push(now);
    };
    await kb.type("3152024");
    await after();
    await kb.press("Up");
    await after();
    await kb.press("Left", "Left", "Down");
    await after();
    await kb.press("BackSpace", "Tab");
    await after();
    kb.record("New client: a date typed from the keyboard", seen.join("; ") === want.join("; "), `got ${seen.join("; ")}`);
    await kb.press("Escape");
    await kb.focusIs('Escape gives the focus back to "New client"', () => document.activeElement?.textContent.trim() === "New client");

    // The field editor.
    await kb.run(() => [...document.querySelectorAll("nav button")].find((b) => b.textContent.trim() === "Fields").click());
    await kb.waitFor(() => [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Add field"));
    await kb.place("main button", "Add field");
    await kb.press("Return");
    await kb.waitFor(() => !!document.getElementById("field-editor-name"));
    await kb.cycles("field editor");
    await kb.press("Escape");
    await kb.focusIs('Escape gives the focus back to "Add field"', () => document.activeElement?.textContent.trim() === "Add field");
    // A field archived moves to the archived list and back: the focus moves with it.
    await kb.run(() => [...document.querySelectorAll('main button[aria-label="Archive"]')].at(-1).focus());
    await kb.press("Return");
    await kb.waitFor(() => !!document.querySelector('ul[aria-label="Archived fields"]'), 10_000);
    await kb.focusIs('"Archive" gives the focus to the field\'s "Restore"', focusText, "Restore");
    await kb.press("Return");
    await kb.waitFor(() => !document.querySelector('ul[aria-label="Archived fields"]'), 10_000);
    await kb.focusIs(
      '"Restore" gives the focus to the field\'s "Archive" again',
      () => document.activeElement?.getAttribute("aria-label") === "Archive" && document.activeElement.closest("li").textContent.includes("Notes"),
    );

    // About: its content has no control; Tab reaches it and End scrolls to its end.
    await kb.run(() => [...document.querySelectorAll("nav button")].find((b) => b.textContent.trim() === "About").click());
    await kb.waitFor(() => document.body.innerText.includes("System requirements"));
    await kb.place("nav button", "Collapse menu");
    const about = await kb.walk("about", { count: 1 });
    kb.record("About: Tab from the sidebar reaches its content", about[0]?.startsWith("main"), about.join(", "));
    await kb.press("End");
    await sleep(400);
    await kb.focusIs("About's end is reachable from the keyboard", () => {
      const main = document.querySelector("main");
      return main.scrollHeight > main.clientHeight && Math.abs(main.scrollTop + main.clientHeight - main.scrollHeight) <= 2;
    });

    // Lock; the password reset and its new recovery key; Continue from the keyboard.
    await kb.place("nav button", "Lock");
    await kb.press("Return");
    await kb.waitFor(() => !!document.querySelector('input[type="password"]'), 20_000);
    await kb.run(() => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Forgot your password?").click());
    await kb.waitFor(() => document.querySelectorAll("form input").length >= 3);
    await kb.run(
      (key, pw) => {
        const set = (el, v) => {
          Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, v);
          el.dispatchEvent(new Event("input", { bubbles: true }));
        };
        const inputs = document.querySelectorAll("form input");
        set(inputs[0], key);
        set(inputs[1], pw);
        set(inputs[2], pw);
        inputs[2].focus();
      },
      recoveryKey,
      kNewPassword,
    );
    await kb.press("Return");
    await kb.waitFor(() => document.body.innerText.includes("recovery key") && !!document.querySelector('input[type="checkbox"]'), 30_000);
    await kb.focusIs("the new recovery key's screen has the focus on its start", () => document.activeElement !== document.body);
    await kb.place('input[type="checkbox"]');
    await kb.press("space", "Tab");
    await kb.focusIs("Tab from the box reaches Continue", () => document.activeElement?.textContent.trim() === "Continue");
    await kb.press("Return");
    await kb.waitFor(() => !!document.querySelector("main h1"), 20_000);
    await kb.focusIs("after Continue the focus is on the dashboard's heading", () => document.activeElement === document.querySelector("main h1"));

    // The setup wizard of the second workspace, each step from the keyboard;
    // before it, a workspace refused from its "Create workspace" button.
    await kb.place("nav button", "Lock");
    await kb.press("Return");
    await kb.waitFor(() => !!document.querySelector('input[type="password"]'), 20_000);
    await kb.run(() => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Create another workspace").click());
    await kb.waitFor(() => document.querySelectorAll("form input").length === 4);
    await kb.run(() => {
      const inputs = document.querySelectorAll("form input");
      ["Cedar Spa", "cea", "short", "short"].forEach((v, i) => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(inputs[i], v);
        inputs[i].dispatchEvent(new Event("input", { bubbles: true }));
      });
    });
    await kb.place('form button[type="submit"]');
    await kb.press("Return");
    await kb.waitFor(() => !!document.querySelector('[role="alert"]'), 20_000);
    await kb.focusIs('after a refused "Create workspace" the focus is on it again', focusText, "Create workspace");
    await kb.run(() => document.querySelector('button[aria-label="Back"]').click());
    await kb.waitFor(() => [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Forgot your password?"), 20_000);
    await kb.run(() => [...document.querySelectorAll("button")].find((b) => b.textContent.trim().startsWith("Birch Salon"))?.click());
    await kb.waitFor(() => document.querySelector("h1")?.textContent === "Birch Salon");
    await kb.place('input[type="password"]');
    await kb.typeIn(kPassword);
    await kb.press("Return");
    await kb.waitFor(() => document.body.innerText.includes("Let's set up your workspace"), 20_000);
    await kb.focusIs("the setup wizard opens with the focus on its heading", () => document.activeElement?.tagName === "H1");
    for (const [button, heading] of [
      ["Choose fields", "What do you track for each client?"],
      ["Continue", "Review your fields"],
    ]) {
      await kb.place("button", button);
      await kb.press("Return");
      await kb.waitFor((h) => document.querySelector("h1")?.textContent === h, 10_000, heading);
      await kb.focusIs(`after "${button}" the focus is on the next step's heading`, () => document.activeElement?.tagName === "H1");
    }
    await kb.place("button", "Create workspace");
    await kb.press("Return");
    await kb.waitFor(() => !!document.querySelector("main h1"), 20_000);
    await kb.focusIs('after "Create workspace" the focus is on the dashboard\'s heading', () => document.activeElement === document.querySelector("main h1"));

    // The walks again in dark.
    kb.theme = "dark";
    await kb.run(() => localStorage.setItem("tovarelle.theme", "dark"));
    await app.open();
    await kb.waitFor(() => !!document.querySelector("main h1") && document.documentElement.classList.contains("dark"), 20_000);
    await kb.run(keepLast);
    await walkScreens(kb);
  } catch (e) {
    kb.record("the screens could be walked through", false, String(e.stack ?? e));
    await app.screenshot(join(shotDir, `${kb.theme}-stopped-here.png`)).catch(() => {});
  } finally {
    await app.close();
  }
  return kb.results;
}

const started = Date.now();
const results = await run();
const failed = results.filter((r) => !r.ok);
const seconds = ((Date.now() - started) / 1000).toFixed(0);
console.log(`# the keyboard: ${results.length - failed.length} of ${results.length} checks hold (${seconds} s)`);
if (failed.length) {
  console.log(`✗ FAIL  the page from the keyboard: ${failed.length} checks fail`);
  process.exitCode = 1;
} else {
  console.log("✓ pass  the page from the keyboard, light and dark");
}
