// The desktop's large text, in the real window: the desktop's text size
// reaches the web view as the font DPI of its XSETTINGS manager (xsettingsd's
// Xft/DPI, in 1024ths of a dot per inch), and the web view zooms the whole page
// by it: 120 is GNOME's "Large Text" (×1.25), 144 ×1.5, 192 ×2. At each size, in
// the default (1280×820) and the smallest (960×640) window:
// - the client list shows rows: at opening, and once the page is scrolled to
//   the list (the controls above it fold away), at least the size's minimum;
//   a wheel over the table scrolls the page first;
// - nothing of the main area scrolls sideways, on the client list and the
//   dashboard at every size and on every screen at ×1.5 and ×2 in the smallest
//   window and at ×2 in the default one (only the client table scrolls
//   sideways, inside its own box), and the sidebar keeps to its narrow form
//   where the window is narrow;
// - in every dialog (new client, a client, its past-visit form, visit done; on
//   the screens walked whole, the field editor and the workspace's deletion),
//   each Tab stop, X key events as a user's, lies inside the dialog's visible
//   body (above its footer), and every button of a footer inside the dialog;
// - at ×1, the small targets (month "+N more", event chips, Move up/down,
//   the option colours, a filter's clear button) are 24×24 CSS px or spaced as
//   WCAG 2.5.8 allows.
// With reduced motion asked for, nothing of the page moves or fades. The rows
// shown per size are printed as a table; screenshots are large-text-*.png.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

const kNormal = [1280, 820];
const kSmall = [960, 640];

// Rows that must show, by DPI: [at opening, scrolled to the list]; the smallest
// window's figures, which the default one meets too.
const kRowsAtLeast = { 120: [8, 9], 144: [5, 7], 192: [3, 5] };

/** The desktop's XSETTINGS on the check's display, run by xsettingsd. */
export class Desktop {
  constructor() {
    this.dir = mkdtempSync(join(tmpdir(), "tovarelle-xsettings-"));
    this.config = join(this.dir, "xsettingsd.conf");
    this.daemon = null;
  }

  static available() {
    try {
      execFileSync("sh", ["-c", "command -v xsettingsd"], { stdio: "ignore" });
      return true;
    } catch {
      return false;
    }
  }

  // `animations` false is the desktop's "reduce animation", which the web view
  // answers as prefers-reduced-motion: reduce.
  async set({ dpi = 96, animations = true } = {}) {
    writeFileSync(this.config, `Xft/DPI ${dpi * 1024}\nGtk/EnableAnimations ${animations ? 1 : 0}\n`);
    if (!this.daemon) {
      this.daemon = spawn("xsettingsd", ["-c", this.config], { stdio: "ignore" });
      await sleep(300);
    } else this.daemon.kill("SIGHUP");
  }

  stop() {
    this.daemon?.kill();
    rmSync(this.dir, { recursive: true, force: true });
  }
}

// ---- measured in the page ----

// The client table's rows whose whole height is in view: inside the table's own
// box and inside the main area, below the table's sticky header.
function rowsShown() {
  const table = document.querySelector('table[aria-label="Clients"]');
  if (!table) return { opening: -1, folded: -1, detail: "no table" };
  const box = table.parentElement;
  const main = document.querySelector("main");
  const count = () => {
    const b = box.getBoundingClientRect();
    const m = main.getBoundingClientRect();
    const head = table.tHead.getBoundingClientRect();
    const top = Math.max(b.top, m.top, head.bottom);
    const bottom = Math.min(b.bottom, m.bottom, innerHeight);
    return [...table.tBodies[0].rows].filter((r) => {
      const x = r.getBoundingClientRect();
      return x.top >= top - 1 && x.bottom <= bottom + 1;
    }).length;
  };
  main.scrollTop = 0;
  box.scrollTop = 0;
  const opening = count();
  // The page scrolled as far as it goes: what the controls above the list leave it.
  main.scrollTop = main.scrollHeight;
  const folded = count();
  const boxHeight = Math.round(box.getBoundingClientRect().height);
  main.scrollTop = 0;
  return { opening, folded, detail: `table box ${Math.round(box.clientWidth)}×${boxHeight}px in ${innerWidth}×${innerHeight}` };
}

// What of the main area (and the window) scrolls sideways; the client table's
// own box may. Also the sidebar's share of a narrow window.
function sideways() {
  const main = document.querySelector("main");
  const found = [];
  const page = document.scrollingElement ?? document.documentElement;
  if (page.scrollWidth > innerWidth + 1) found.push(`the page ${page.scrollWidth}px in ${innerWidth}px`);
  const name = (e) => `${e.tagName.toLowerCase()}.${[...e.classList].slice(0, 3).join(".")}`;
  for (const el of [main, ...main.querySelectorAll("*")]) {
    if (el.scrollWidth <= el.clientWidth + 1) continue;
    const ox = getComputedStyle(el).overflowX;
    if (ox === "visible" || ox === "clip" || ox === "hidden") continue;
    if (el.querySelector(':scope > table[aria-label="Clients"]')) continue;
    found.push(`${name(el)} ${el.scrollWidth}px in ${el.clientWidth}px`);
  }
  // Content drawn past the right edge of the main area, scrolled or not.
  const edge = main.getBoundingClientRect().right;
  const clipped = (c) => {
    for (let p = c.parentElement; p && p !== main; p = p.parentElement) if (getComputedStyle(p).overflowX !== "visible") return true;
    return false;
  };
  const out = [...main.querySelectorAll("button, a, input, select, h1, h2, p, span")].filter((c) => {
    const r = c.getBoundingClientRect();
    return r.width > 0 && r.right > edge + 1 && !clipped(c);
  });
  if (out.length) found.push(`${out.length} controls or texts past the right edge, first ${name(out[0])} "${out[0].textContent.trim().slice(0, 24)}"`);
  const nav = document.querySelector("nav").getBoundingClientRect().width;
  if (innerWidth < 720 && nav > 80) found.push(`the sidebar takes ${Math.round(nav)} of ${innerWidth}px`);
  return { ok: found.length === 0, detail: found.slice(0, 4).join("; ") || `main ${Math.round(main.clientWidth)}px, sidebar ${Math.round(nav)}px` };
}

// The week grid's day headers: each written inside its own column.
function dayHeadersApart() {
  const cells = [...document.querySelectorAll(".fc-col-header-cell")];
  const over = cells.filter((c) => {
    const text = c.querySelector(".fc-col-header-cell-cushion");
    if (!text) return false;
    const range = document.createRange();
    range.selectNodeContents(text);
    const t = range.getBoundingClientRect();
    const r = c.getBoundingClientRect();
    return t.left < r.left - 1 || t.right > r.right + 1;
  });
  return { ok: cells.length > 0 && over.length === 0, detail: `${over.length} of ${cells.length} day headers past their column` };
}

// The focused control against the top dialog: inside its visible body, or in
// its header or footer inside the dialog.
function focusPlace() {
  const el = document.activeElement;
  const dialog = [...document.querySelectorAll('[role="dialog"]')].pop();
  const describe = (e) => {
    if (!e || e === document.body) return "body";
    const text = (e.getAttribute("aria-label") || e.textContent || e.getAttribute("placeholder") || "").trim().replace(/\s+/g, " ");
    return `${e.tagName.toLowerCase()}${e.id ? `#${e.id}` : ""} "${text.slice(0, 30)}"`;
  };
  if (!dialog || !el || !dialog.contains(el)) return { desc: describe(el), ok: false, why: "outside the dialog" };
  const r = el.getBoundingClientRect();
  const body = el.closest("[data-modal-body]");
  const area = (body ?? dialog).getBoundingClientRect();
  const top = Math.max(area.top, 0);
  const bottom = Math.min(area.bottom, innerHeight);
  const inside = r.top >= top - 1 && r.bottom <= bottom + 1 && r.left >= area.left - 1 && r.right <= area.right + 1;
  return {
    desc: describe(el),
    ok: inside,
    why: inside ? "" : `at ${Math.round(r.top)}–${Math.round(r.bottom)}px, the ${body ? "body" : "dialog"} shows ${Math.round(top)}–${Math.round(bottom)}px`,
  };
}

// Every button of the top dialog's header and footer lies inside the dialog.
function buttonsInside() {
  const dialog = [...document.querySelectorAll('[role="dialog"]')].pop();
  const d = dialog.getBoundingClientRect();
  const out = [...dialog.querySelectorAll("button")].filter((b) => {
    if (b.closest("[data-modal-body]") || !b.getClientRects().length) return false;
    const r = b.getBoundingClientRect();
    return r.left < d.left - 1 || r.right > d.right + 1 || r.top < d.top - 1 || r.bottom > d.bottom + 1;
  });
  return { ok: out.length === 0, detail: out.map((b) => `"${b.textContent.trim() || b.getAttribute("aria-label")}" outside`).join("; ") };
}

// Targets of `selector` (shown ones): 24×24 CSS px, or an undersized one whose
// 24 px circle, centred on it, meets no other target and no other undersized
// target's circle (WCAG 2.5.8's spacing).
function targetsMeet(selector) {
  const shown = (e) => {
    const r = e.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && getComputedStyle(e).visibility === "visible";
  };
  const scope = [...document.querySelectorAll('[role="dialog"]')].pop() ?? document;
  const all = [...scope.querySelectorAll('a[href], button, input:not([type="hidden"]), select, textarea, [role="button"], [tabindex="0"], .fc-event')]
    .filter(shown)
    .filter((e) => !e.closest("[data-date-field]") || e.matches("[data-date-field] input:first-of-type"));
  const targets = [...document.querySelectorAll(selector)].filter(shown);
  const small = (r) => r.width < 23.5 || r.height < 23.5;
  const centre = (r) => [(r.left + r.right) / 2, (r.top + r.bottom) / 2];
  const reach = ([x, y], r) => Math.hypot(Math.max(r.left - x, 0, x - r.right), Math.max(r.top - y, 0, y - r.bottom));
  const bad = [];
  for (const t of targets) {
    const r = t.getBoundingClientRect();
    if (!small(r)) continue;
    const c = centre(r);
    const near = all.find((o) => {
      if (o === t || o.contains(t) || t.contains(o)) return false;
      const q = o.getBoundingClientRect();
      if (reach(c, q) < 12 - 0.5) return true;
      return small(q) && Math.hypot(c[0] - centre(q)[0], c[1] - centre(q)[1]) < 24 - 0.5;
    });
    if (near) {
      const what = (e) => (e.getAttribute("aria-label") || e.title || e.textContent.trim()).slice(0, 20);
      bad.push(`"${what(t)}" ${Math.round(r.width)}×${Math.round(r.height)} near "${what(near)}"`);
    }
  }
  return { ok: targets.length > 0 && bad.length === 0, detail: `${targets.length} targets; ${bad.slice(0, 3).join("; ")}${bad.length > 3 ? `; ${bad.length} in all` : ""}` };
}

// Nothing moves or fades: every transition and animation of the page's
// stylesheet takes no time while reduced motion is asked for.
function stillUnderReducedMotion() {
  if (!matchMedia("(prefers-reduced-motion: reduce)").matches) return { ok: false, detail: "the query does not match" };
  const moving = [];
  for (const el of document.querySelectorAll("*")) {
    const s = getComputedStyle(el);
    const longest = (v) => Math.max(...v.split(",").map((t) => parseFloat(t) * (t.trim().endsWith("ms") ? 1 : 1000)));
    if (longest(s.transitionDuration) > 0.5 || (s.animationName !== "none" && longest(s.animationDuration) > 0.5))
      moving.push(`${el.tagName.toLowerCase()}.${[...el.classList].slice(0, 3).join(".")}`);
  }
  return { ok: moving.length === 0, detail: `${moving.length} elements move or fade${moving.length ? `, first ${moving.slice(0, 3).join(", ")}` : ""}` };
}

// ---- the walk ----

const dialogs = {
  // From the client list.
  async "new client"(look) {
    await look.click("main button", "New client");
    await look.waitFor(() => !!document.getElementById("field-f5"));
  },
  async "client dialog"(look) {
    await look.run(() => {
      const row = [...document.querySelectorAll('table[aria-label="Clients"] tbody tr')].find((r) =>
        [...r.querySelectorAll("button")].some((b) => b.textContent.trim() === "Done"),
      );
      row.querySelector('button[aria-label^="Open "]').click();
    });
    await look.waitFor(() => !!window.__look.byText("button", "Visit done", window.__look.topDialog() ?? document));
  },
  async "add past visit"(look) {
    await dialogs["client dialog"](look);
    await look.run(() => [...window.__look.topDialog().querySelectorAll('[role="tab"]')].find((t) => t.textContent.includes("History")).click());
    await look.click("button", "Add past visit");
    await look.waitFor(() => !!document.getElementById("add-date"));
    await look.run(() => document.getElementById("add-date").focus());
  },
  async "visit done"(look) {
    await look.run(() => document.querySelector('table[aria-label="Clients"] tbody button[aria-label^="Mark visit of "]').click());
    await look.waitFor(() => !!document.getElementById("visit-done-next-date"));
  },
};

export class LargeText {
  constructor(look, desktop, windowId) {
    this.look = look;
    this.desktop = desktop;
    this.windowId = windowId;
    this.rows = [];
  }

  record(page, check, ok, detail) {
    this.look.record(page, check, ok, detail);
  }

  async state(page, check, fn, ...args) {
    await this.look.state(page, check, fn, ...args);
  }

  async size(dpi, [width, height]) {
    await this.desktop.set({ dpi });
    const want = [Math.round((width * 96) / dpi), Math.round((height * 96) / dpi)];
    await this.look.app.cmd("POST", "/window/rect", { width, height });
    await this.look.waitFor((w, h) => Math.abs(innerWidth - w) <= 1 && Math.abs(innerHeight - h) <= 1, 10_000, ...want);
    await this.look.frames();
    this.where = `×${dpi / 96} ${width}×${height}`;
    this.tag = `${dpi}-${width}`;
  }

  async press(key) {
    execFileSync("xdotool", ["windowfocus", "--sync", this.windowId, "key", key]);
    await this.look.frames();
  }

  async go(page, ready) {
    await this.look.click("nav button", page);
    await this.look.waitFor(ready, 20_000);
    await this.look.settle();
    await this.look.frames();
  }

  async clientList(dpi, windowSize) {
    await this.go("Clients", () => !!document.querySelector('table[aria-label="Clients"] tbody tr'));
    const seen = await this.look.run(rowsShown);
    const [opening, folded] = kRowsAtLeast[dpi];
    this.rows.push({ where: this.where, ...seen });
    this.record(
      `client list ${this.where}`,
      `rows in view: at least ${opening} at opening, ${folded} with the list scrolled to`,
      seen.opening >= opening && seen.folded >= folded,
      `${seen.opening} at opening, ${seen.folded} scrolled to the list; ${seen.detail}`,
    );
    await this.state(`client list ${this.where}`, "nothing but the client table scrolls sideways", sideways);
    await this.look.shot(`${this.look.theme}-large-text-clients-${this.tag}`);
    if (dpi === 192 && windowSize === kSmall) await this.wheelFolds(dpi);
  }

  // A wheel turned over the table, with the page at its top: the page scrolls
  // first (the controls fold away), not the table's rows under them.
  async wheelFolds(dpi) {
    const at = await this.look.run(() => {
      const box = document.querySelector('table[aria-label="Clients"]').parentElement;
      document.querySelector("main").scrollTop = 0;
      box.scrollTop = 0;
      const r = box.getBoundingClientRect();
      return [Math.round((r.left + r.right) / 2), Math.round(Math.min(r.bottom, innerHeight) - 20)];
    });
    const scale = dpi / 96;
    execFileSync("xdotool", ["mousemove", "--window", this.windowId, String(Math.round(at[0] * scale)), String(Math.round(at[1] * scale)), "click", "5"]);
    await this.look.waitFor(() => document.querySelector("main").scrollTop > 0 || document.querySelector('table[aria-label="Clients"]').parentElement.scrollTop > 0, 5000).catch(() => {});
    await this.state(`client list ${this.where}`, "a wheel over the table scrolls the page first, the controls away", () => {
      const main = document.querySelector("main");
      const box = document.querySelector('table[aria-label="Clients"]').parentElement;
      const ok = main.scrollTop > 0 && box.scrollTop === 0;
      const detail = `page scrolled ${Math.round(main.scrollTop)}px, table ${Math.round(box.scrollTop)}px`;
      main.scrollTop = 0;
      return { ok, detail };
    });
    await this.look.away();
  }

  // Opens each dialog from the client list and walks its Tab stops round once.
  async dialogTabs() {
    for (const [name, open] of Object.entries(dialogs)) {
      await this.go("Clients", () => !!document.querySelector('table[aria-label="Clients"] tbody tr'));
      await open(this.look);
      await this.walkDialog(name);
    }
  }

  async walkDialog(name) {
    const page = `${name} ${this.where}`;
    await this.look.settle();
    await this.state(page, "every footer button inside the dialog", buttonsInside);
    const first = await this.look.run(focusPlace);
    const hidden = [];
    const stops = [first.desc];
    for (let i = 0; i < 40; i++) {
      await this.press("Tab");
      const at = await this.look.run(focusPlace);
      if (!at.ok) hidden.push(`${at.desc} ${at.why}`);
      if (i > 0 && at.desc === stops[0]) break;
      stops.push(at.desc);
    }
    this.record(page, "every Tab stop inside the dialog's visible body", hidden.length === 0, `${stops.length} stops; ${hidden.slice(0, 3).join("; ")}`);
    await this.look.shot(`${this.look.theme}-large-text-${name.replace(/\s+/g, "-")}-${this.tag}`);
    await this.closeDialogs();
  }

  async closeDialogs() {
    for (let i = 0; i < 3 && (await this.look.run(() => !!document.querySelector('[role="dialog"]'))); i++) {
      await this.press("Escape");
      await sleep(100);
    }
    await this.look.waitFor(() => !document.querySelector('[role="dialog"]'));
  }

  // The pages of the sidebar, each without sideways scrolling.
  async everyScreen() {
    const screens = [
      ["Dashboard", () => document.body.innerText.includes("Next 7 days")],
      ["Calendar", () => !!document.querySelector(".fc-daygrid-day")],
      ["Fields", () => document.body.innerText.includes("Add field")],
      ["Settings", () => document.body.innerText.includes("Next visit periods")],
      ["Help", () => document.body.innerText.includes("Login history")],
      ["About", () => /version/i.test(document.body.innerText)],
    ];
    for (const [name, ready] of screens) {
      await this.go(name, ready);
      await this.state(`${name.toLowerCase()} ${this.where}`, "nothing scrolls sideways", sideways);
      if (name === "Calendar") {
        await this.look.click(".fc-toolbar button", "Week");
        await this.look.waitFor(() => !!document.querySelector(".fc-timegrid-slot"));
        await this.look.frames();
        await this.state(`calendar week ${this.where}`, "nothing scrolls sideways", sideways);
        await this.state(`calendar week ${this.where}`, "each day's header inside its column", dayHeadersApart);
        await this.look.shot(`${this.look.theme}-large-text-week-${this.tag}`);
      }
      await this.look.shot(`${this.look.theme}-large-text-${name.toLowerCase()}-${this.tag}`);
      if (name === "Fields") {
        await this.look.click("button", "Add field");
        await this.look.waitFor(() => !!document.getElementById("field-editor-type"));
        await this.look.run(() => window.__look.setValue(document.getElementById("field-editor-type"), "select"));
        await this.look.click("button", "Add option");
        await this.walkDialog("field editor");
      }
      if (name === "Settings") {
        await this.look.click("button", "Delete workspace");
        await this.look.waitFor(() => !!window.__look.topDialog()?.querySelector('input[type="checkbox"]'));
        await this.walkDialog("delete workspace");
      }
    }
  }

  async dashboard() {
    await this.go("Dashboard", () => document.body.innerText.includes("Next 7 days"));
    await this.state(`dashboard ${this.where}`, "nothing scrolls sideways", sideways);
    await this.look.shot(`${this.look.theme}-large-text-dashboard-${this.tag}`);
  }

  // At ×1: the small targets, each on its screen.
  async targets() {
    await this.go("Fields", () => document.body.innerText.includes("Add field"));
    await this.state("fields", '"Move up" and "Move down" 24×24 or spaced', targetsMeet, 'button[title="Move up"], button[title="Move down"]');
    await this.look.click("button", "Add field");
    await this.look.waitFor(() => !!document.getElementById("field-editor-type"));
    await this.look.run(() => window.__look.setValue(document.getElementById("field-editor-type"), "select"));
    await this.look.run(() => {
      const add = window.__look.byText("button", "Add option", window.__look.topDialog());
      if (!window.__look.topDialog().querySelector('[role="group"][aria-label="Colour"]')) add?.click();
    });
    await this.look.waitFor(() => !!window.__look.topDialog().querySelector('[role="group"][aria-label="Colour"]'));
    await this.state("field editor", "the option colours 24×24 or spaced", targetsMeet, '[role="group"][aria-label="Colour"] button');
    await this.closeDialogs();
    await this.go("Clients", () => !!document.querySelector('table[aria-label="Clients"] tbody tr'));
    await this.look.run(() => {
      const toggle = window.__look.byText("button", "Advanced filters");
      if (toggle.getAttribute("aria-expanded") !== "true") toggle.click();
    });
    await this.look.waitFor(() => !!document.querySelector('[aria-label="Filter Car"]'));
    await this.look.run(() => window.__look.setValue(document.querySelector('[aria-label="Filter Car"]'), "o"));
    await this.look.waitFor(() => !!document.querySelector('button[aria-label="Clear Car filter"]'));
    await this.state("client list", "a filter's clear button 24×24 or spaced", targetsMeet, 'button[aria-label^="Clear "][aria-label$=" filter"]');
    await this.look.run(() => {
      window.__look.setValue(document.querySelector('[aria-label="Filter Car"]'), "");
      window.__look.byText("button", "Advanced filters").click();
    });
    await this.go("Calendar", () => !!document.querySelector(".fc-daygrid-day .fc-event"));
    await this.state("calendar month", 'events and "+N more" 24×24 or spaced', targetsMeet, ".fc-daygrid-event, .fc-daygrid-more-link");
    await this.look.click(".fc-toolbar button", "Week");
    await this.look.waitFor(() => !!document.querySelector(".fc-timegrid-event"));
    await this.look.frames();
    await this.state("calendar week", "events 24×24 or spaced", targetsMeet, ".fc-timegrid-event");
    await this.look.shot(`${this.look.theme}-large-text-targets-week`);
  }

  async reducedMotion() {
    await this.desktop.set({ animations: false });
    await this.look.waitFor(() => matchMedia("(prefers-reduced-motion: reduce)").matches, 10_000).catch(() => {});
    // The query's change event comes with the next frames.
    await this.look.frames();
    await this.go("Help", () => document.body.innerText.includes("Login history"));
    await this.state("help", "with reduced motion asked for, nothing moves or fades", stillUnderReducedMotion);
    await this.desktop.set({});
  }

  async walk() {
    await this.reducedMotion();
    await this.targets();
    for (const dpi of [120, 144, 192]) {
      for (const windowSize of [kNormal, kSmall]) {
        await this.size(dpi, windowSize);
        await this.clientList(dpi, windowSize);
        await this.dashboard();
        // Where the focus goes doesn't depend on the colours: the dark theme walks
        // the dialogs at the largest text only.
        if (this.look.theme === "light" || dpi === 192) await this.dialogTabs();
        if (dpi === 192 || (dpi === 144 && windowSize === kSmall)) await this.everyScreen();
      }
    }
    await this.size(96, kNormal);
    console.log("# client rows in view: text size and window, at opening, scrolled to the list");
    for (const r of this.rows) console.log(`#   ${r.where.padEnd(16)} ${String(r.opening).padStart(3)} ${String(r.folded).padStart(3)}`);
  }
}
