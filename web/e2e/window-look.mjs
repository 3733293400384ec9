// What the user sees, measured in the real window (tovarelle under Xvfb, driven
// through WebKitWebDriver) with the engine's own computed styles: every page in
// light and dark at the default window size (1280×820) and at the minimum one
// (960×640). On each page:
// - every visible text has a contrast of at least 4.5:1 against the colour it
//   stands on (3:1 for large text), measured the way WCAG AA measures it;
// - no button, badge or key box is too small for its content, and nothing but
//   the client table scrolls sideways;
// - the accessibility engine finds no WCAG 2.0/2.1 A or AA violation (axe.mjs);
// and a table of control states (selector, state, expected computed style) is
// checked on the page it belongs to, some judged by the screenshot's pixels
// where the web view paints a control itself. Besides: each page of the main
// shell opens at its top; a toggle that is on keeps its colour under the
// pointer; a large import shows no failure while it runs, and the dashboard
// after it no empty state while the clients are still arriving. With the
// desktop's large text (×1.25, ×1.5, ×2), the client list's rows, no sideways
// scrolling, every dialog's Tab stops in view and the small targets
// (look/largeText.mjs): that walk is window-large-text.mjs, a check of its own
// beside this one (LOOK_WALKS=pages,large-text runs both here). One program
// start per theme and walk. Screenshots of every page go to
// $BUILD_DIR/web-tests/look/.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";
import { Pipe } from "./pipe.mjs";
import { buildDir, isoDay, pipePath, two, windowHarness } from "./windowHarness.mjs";
import * as workday from "./look/calendar.mjs";
import { checkClientList, checkDashboard, everydayFields, everydayValues } from "./look/clientList.mjs";
import { Desktop, LargeText } from "./look/largeText.mjs";
import { axeFindings, kAxeVersion } from "./axe.mjs";
import { readPng, shareNear } from "./pixels.mjs";

const { App, makeHome, windowsOf } = await windowHarness("the look of every page");
const shotDir = join(buildDir, "web-tests", "look");
const here = dirname(fileURLToPath(import.meta.url));
const kElement = "element-6066-11e4-a52e-4f735466cecf";
const kPassword = "correct horse battery";
const kNewPassword = "staple battery horse";
const kSizes = { normal: [1280, 820], small: [960, 640] };

// ---- the data: workspace A with 8 fields and 300 clients, workspace B not set up ----

const kFields = [
  { label: "Name", kind: "text", required: true, showInList: true, options: [] },
  { label: "Phone", kind: "phone", required: false, showInList: true, options: [] },
  { label: "Email", kind: "email", required: false, showInList: true, options: [] },
  { label: "Car", kind: "text", required: false, showInList: true, options: [] },
  { label: "Birthday", kind: "date", required: false, showInList: true, options: [] },
  { label: "VIP", kind: "boolean", required: false, showInList: true, options: [] },
  {
    label: "Status",
    kind: "select",
    required: false,
    showInList: true,
    options: [
      { value: "New", color: "blue" },
      { value: "Active", color: "green" },
      { value: "Inactive", color: "gray" },
    ],
  },
  { label: "Notes", kind: "longtext", required: false, showInList: true, options: [] },
  ...everydayFields,
];

function clientRows() {
  const surnames = ["Bērziņa", "Ozols", "Kalniņa", "Smith-Whitfield", "Lindqvist"];
  const cars = ["Volvo XC60", "Audi A4 Avant", "Škoda Octavia", "Toyota Corolla Touring Sports", "Ford Focus"];
  return Array.from({ length: 300 }, (_, i) => {
    const kind = i % 10;
    // Every tenth today, every tenth overdue, three in ten within the week, the rest later or none.
    const next =
      kind === 0 ? `${isoDay(0)}T${two(9 + (i % 8))}:30` :
      kind === 1 ? isoDay(-1 - (i % 20)) :
      kind <= 4 ? `${isoDay(1 + (i % 6))}T10:00` :
      kind <= 7 ? isoDay(20 + (i % 150)) : null;
    return {
      line: i + 2,
      values: {
        f1: `${["Anna", "Jānis", "Marguerite-Élodie", "Li", "Olof"][i % 5]} ${surnames[i % 5]} ${i + 1}`,
        f2: `+371 2${String((i + 1) * 7919).padStart(7, "0").slice(-7)}`,
        f3: `client.number${i + 1}@example-mail.com`,
        f4: cars[i % 5],
        f5: `19${two(50 + (i % 50))}-${two(1 + (i % 12))}-${two(1 + (i % 28))}`,
        f6: i % 3 === 0,
        f7: ["New", "Active", "Inactive"][i % 3],
        f8: `Prefers mornings; allergic to latex. Visit ${i + 1} notes run long on purpose`,
        ...everydayValues(i),
      },
      lastVisit: i % 4 ? isoDay(-30 - (i % 200)) : null,
      nextVisit: next,
    };
  });
}

async function makeWorkspaces() {
  const home = makeHome();
  const pipe = new Pipe(pipePath, home.root);
  const recoveryKey = await pipe.ok("create_account", { organisation: "Acme Studio", username: "anna", password: kPassword });
  await pipe.ok("complete_setup", { fields: kFields });
  const imported = await pipe.ok("import_clients", { rows: clientRows() });
  assert.equal(imported.imported, 300);
  await pipe.ok("log_ui_error", { message: "A recorded problem for the error list", detail: "at somewhere (page.js:1:1)" }).catch(() => {});
  await pipe.ok("lock", { auto: false });
  await pipe.ok("create_account", { organisation: "Birch Salon", username: "bea", password: kPassword });
  await pipe.ok("lock", { auto: false });
  await pipe.close();
  const csvPath = join(home.root, "clients.csv");
  writeFileSync(
    csvPath,
    ["Name;Phone;Status;Last visit;Notes", "Anna Berg;+371 2000 0001;Active;05.03.2024;Likes tea", "Li Ozols;+371 2000 0002;New;;"].join("\r\n"),
  );
  // Many columns (a tall review) and enough rows that the import takes a while.
  const bigCsvPath = join(home.root, "many-clients.csv");
  const columns = "Name;Phone;Email;Car;Birthday;VIP;Status;Notes;Town;Last visit;Next visit";
  const lines = Array.from(
    { length: 5000 },
    (_, i) =>
      `Client ${i + 1};+371 2${String(1000000 + i)};c${i + 1}@example.com;Volvo;1980-0${1 + (i % 9)}-1${i % 10};${i % 2 ? "yes" : "no"};` +
      `${["New", "Active"][i % 2]};Notes ${i + 1};Rīga;2024-0${1 + (i % 9)}-0${1 + (i % 9)};${isoDay(1 + (i % 60))}`,
  );
  writeFileSync(bigCsvPath, [columns, ...lines].join("\n"));
  return { home, recoveryKey, csvPath, bigCsvPath };
}

// ---- measuring in the page (these functions run in the window) ----

// Installs window.__look: colour reading through a canvas (any colour syntax
// the engine computes), WCAG contrast, the effective background of an element
// and the page's token colours.
function installLook() {
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = 1;
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  const cache = new Map();
  const rgba = (css) => {
    if (cache.has(css)) return cache.get(css);
    ctx.clearRect(0, 0, 1, 1);
    ctx.fillStyle = "rgba(0,0,0,0)";
    ctx.fillStyle = css;
    ctx.fillRect(0, 0, 1, 1);
    const d = ctx.getImageData(0, 0, 1, 1).data;
    const v = [d[0], d[1], d[2], d[3] / 255];
    cache.set(css, v);
    return v;
  };
  const over = (top, below) => {
    const a = top[3];
    return [0, 1, 2].map((i) => top[i] * a + below[i] * (1 - a)).concat(1);
  };
  const lum = (c) => {
    const ch = c.slice(0, 3).map((v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * ch[0] + 0.7152 * ch[1] + 0.0722 * ch[2];
  };
  const ratio = (a, b) => {
    const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  // The colour an element's content stands on: its own and its ancestors'
  // grounds, composed from the first opaque one (a picture counts as its
  // fallback colour).
  const background = (el) => {
    const layers = [];
    for (let e = el; e; e = e.parentElement) {
      const s = getComputedStyle(e);
      let c = rgba(s.backgroundColor);
      if (s.backgroundImage !== "none" && c[3] > 0) c = [...c.slice(0, 3), 1];
      if (c[3] > 0) layers.push(c);
      if (c[3] >= 1) break;
    }
    let result = [255, 255, 255, 1];
    for (const layer of layers.reverse()) result = over(layer, result);
    return result;
  };
  const opacity = (el) => {
    let o = 1;
    for (let e = el; e; e = e.parentElement) o *= Number(getComputedStyle(e).opacity);
    return o;
  };
  const token = (name, property = "color") => {
    const probe = document.createElement("div");
    probe.style[property] = `var(${name})`;
    document.body.append(probe);
    const value = getComputedStyle(probe)[property];
    probe.remove();
    return value;
  };
  const hex = (css) => {
    const [r, g, b, a] = rgba(css);
    return "#" + [r, g, b].map((v) => v.toString(16).padStart(2, "0")).join("") + (a < 1 ? `/${a.toFixed(2)}` : "");
  };
  const same = (a, b) => {
    const [x, y] = [rgba(a), rgba(b)];
    return x.every((v, i) => Math.abs(v - y[i]) <= (i === 3 ? 0.02 : 2));
  };
  const shown = (el) => {
    const r = el.getBoundingClientRect();
    return r.width > 1 && r.height > 1 && getComputedStyle(el).visibility === "visible";
  };
  const byText = (selector, text, scope = document) => {
    const all = [...scope.querySelectorAll(selector)];
    return (
      all.find((e) => e.textContent.trim() === text || e.getAttribute("aria-label") === text) ??
      all.find((e) => e.textContent.trim().startsWith(text))
    );
  };
  const topDialog = () => [...document.querySelectorAll('[role="dialog"]')].pop() ?? null;
  const enter = (el, value) => {
    const proto = el instanceof HTMLSelectElement ? HTMLSelectElement : el instanceof HTMLTextAreaElement ? HTMLTextAreaElement : HTMLInputElement;
    Object.getOwnPropertyDescriptor(proto.prototype, "value").set.call(el, value);
    el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  };
  // A date or time field empties as a whole: every part.
  const setValue = (el, value) => {
    const date = el.closest("[data-date-field]");
    if (date && value === "") for (const part of date.querySelectorAll("input:not([aria-hidden])")) enter(part, "");
    else enter(el, value);
  };
  // Rows of [what, element, computed property, token]: each must show the token's colour.
  const expect = (rows) => {
    const bad = [];
    for (const [what, el, property, tokenName] of rows) {
      if (!el) {
        bad.push(`${what}: not found`);
        continue;
      }
      const got = getComputedStyle(el)[property];
      const want = token(tokenName, property);
      if (!same(got, want)) bad.push(`${what} ${property} ${hex(got)}, want ${tokenName} ${hex(want)}`);
    }
    return { ok: bad.length === 0, detail: bad.join("; ") };
  };
  // The rows hold for `el` while the pointer rests on it.
  const hovered = (el, rows) => {
    const r = expect(rows);
    const on = el.matches(":hover");
    return { ok: r.ok && on, detail: `${on ? "under the pointer" : "not under the pointer"}; ${r.detail}` };
  };
  window.__look = { expect, hovered, rgba, over, ratio, background, opacity, token, hex, same, shown, byText, topDialog, setValue, lum };
}

// The contrast, overflow and sideways-scroll findings of the page as shown.
function auditPage(withContrast) {
  const L = window.__look;
  const findings = { contrast: [], overflow: [], sideways: [] };
  const describe = (el) => {
    const text = (el.value !== undefined && el.tagName !== "BUTTON" && el.tagName !== "LI" ? String(el.value) : el.textContent).trim().replace(/\s+/g, " ");
    return `${el.tagName.toLowerCase()} "${text.slice(0, 40)}"`;
  };
  const all = [...document.body.querySelectorAll("*")];
  if (withContrast) {
    for (const el of all) {
      const tag = el.tagName;
      if (tag === "SCRIPT" || tag === "STYLE" || tag === "OPTION" || el.closest("svg")) continue;
      const isField = (tag === "INPUT" && !/^(checkbox|radio|hidden|file|range|color)$/.test(el.type)) || tag === "SELECT" || tag === "TEXTAREA";
      const ownText = [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== "");
      if (!isField && !ownText) continue;
      if (isField && tag !== "SELECT" && el.value === "") continue;
      // Text drawn fully transparent is not seen (a date field's calendar input).
      if (!L.shown(el) || L.opacity(el) === 0) continue;
      // Controls that can't be used are exempt, as WCAG has it.
      if (el.closest(":disabled, [aria-disabled='true']")) continue;
      const s = getComputedStyle(el);
      const bg = L.background(el);
      let fg = L.rgba(s.color);
      fg = L.over([...fg.slice(0, 3), fg[3] * L.opacity(el)], bg);
      const size = parseFloat(s.fontSize);
      const large = size >= 24 || (size >= 18.66 && Number(s.fontWeight) >= 700);
      const need = large ? 3 : 4.5;
      const got = L.ratio(fg, bg);
      if (got < need - 0.005) {
        const toHex = (c) => "#" + c.slice(0, 3).map((v) => Math.round(v).toString(16).padStart(2, "0")).join("");
        findings.contrast.push(`${describe(el)} ${got.toFixed(2)}:1 (${toHex(fg)} on ${toHex(bg)}, need ${need})`);
      }
    }
  }
  const boxes = document.querySelectorAll('button, [role="tab"], span.rounded-full, [class*="border-dashed"]');
  for (const el of boxes) {
    if (!L.shown(el)) continue;
    if (getComputedStyle(el).textOverflow === "ellipsis") continue;
    const dx = el.scrollWidth - el.clientWidth;
    const dy = el.scrollHeight - el.clientHeight;
    if (dx > 1 || dy > 1) findings.overflow.push(`${describe(el)} content ${el.scrollWidth}×${el.scrollHeight} in ${el.clientWidth}×${el.clientHeight}`);
  }
  const page = document.scrollingElement ?? document.documentElement;
  if (page.scrollWidth > innerWidth + 1) findings.sideways.push(`the page is ${page.scrollWidth}px wide in ${innerWidth}px`);
  for (const el of all) {
    const ox = getComputedStyle(el).overflowX;
    if (ox !== "auto" && ox !== "scroll") continue;
    if (el.scrollWidth <= el.clientWidth + 1 || !L.shown(el)) continue;
    if (el.querySelector(':scope > table[aria-label="Clients"]')) continue;
    // Name the outermost content that sticks out, the likely cause.
    const edge = el.getBoundingClientRect().left + el.clientWidth;
    const clipped = (c) => {
      for (let p = c.parentElement; p && p !== el; p = p.parentElement) if (getComputedStyle(p).overflowX !== "visible") return true;
      return false;
    };
    const out = [...el.querySelectorAll("*")].find((c) => c.getBoundingClientRect().right > edge + 1 && !clipped(c));
    const name = (e) => `${e.tagName.toLowerCase()}.${[...e.classList].slice(0, 4).join(".")}`;
    findings.sideways.push(`${name(el)} scrolls ${el.scrollWidth}px in ${el.clientWidth}px${out ? ` (${name(out)} reaches ${Math.round(out.getBoundingClientRect().right - edge)}px past it)` : ""}`);
  }
  return findings;
}

// ---- driving the window ----

class Look {
  constructor(app, theme) {
    this.app = app;
    this.theme = theme;
    this.results = [];
  }

  run(fn, ...args) {
    return this.app.run(fn, ...args);
  }

  waitFor(fn, ms = 10_000, ...args) {
    return this.app.waitFor(fn, ms, ...args);
  }

  record(page, check, ok, detail = "") {
    this.results.push({ theme: this.theme, page, check, ok, detail });
    console.log(`${ok ? "✓ pass" : "✗ FAIL"}  ${this.theme} · ${page} · ${check}${detail ? `: ${detail}` : ""}`);
  }

  // One row of the state table: `measure` runs in the page and answers
  // {ok, detail}; a throw counts as a failed row.
  async state(page, check, measure, ...args) {
    try {
      await this.settle();
      const { ok, detail } = await this.run(measure, ...args);
      this.record(page, check, ok, detail);
    } catch (e) {
      this.record(page, check, false, String(e.message ?? e).split("\n")[0]);
    }
  }

  // A row judged by the pixels the window painted: `prepare` runs in the page
  // with `args` and answers the rectangles and colours to look at; `judge` gets
  // the screenshot and those and answers {ok, detail}. The screenshot is kept.
  async painted(page, check, prepare, judge, ...args) {
    try {
      await this.settle();
      await this.frames();
      const seen = await this.run(prepare, ...args);
      const file = join(shotDir, `${this.theme}-${page}-${check}`.replace(/[^a-z0-9.]+/gi, "-").slice(0, 80) + ".png");
      await this.app.screenshot(file);
      const { ok, detail } = judge(readPng(file), seen);
      this.record(page, check, ok, detail);
    } catch (e) {
      this.record(page, check, false, String(e.message ?? e).split("\n")[0]);
    }
  }

  async click(selector, text) {
    await this.waitFor(
      (selector, text) => {
        const el = window.__look.byText(selector, text, window.__look.topDialog() ?? document);
        if (!el || el.disabled) return false;
        el.click();
        return true;
      },
      10_000,
      selector,
      text,
    );
  }

  // A click as the user makes it, through the driver's pointer: on the first
  // element matching `selector` whose text is `text`, in the topmost dialog if any.
  async realClick(selector, text) {
    const marked = await this.run(
      (selector, text) => {
        const el = window.__look.byText(selector, text, window.__look.topDialog() ?? document);
        el?.setAttribute("data-look-target", "1");
        return !!el;
      },
      selector,
      text,
    );
    if (!marked) throw new Error(`nothing to click: ${selector} "${text}"`);
    const found = await this.app.cmd("POST", "/element", { using: "css selector", value: "[data-look-target]" });
    await this.run(() => document.querySelector("[data-look-target]")?.removeAttribute("data-look-target"));
    await this.app.cmd("POST", `/element/${found[kElement]}/click`, {});
  }

  // Rests the driver's pointer on the element matching `selector` and `text`
  // (in the topmost dialog if any); `away` moves it off to the window's corner.
  async hover(selector, text) {
    const marked = await this.run(
      (selector, text) => {
        const el = window.__look.byText(selector, text, window.__look.topDialog() ?? document);
        el?.setAttribute("data-look-target", "1");
        return !!el;
      },
      selector,
      text,
    );
    if (!marked) throw new Error(`nothing to point at: ${selector} "${text}"`);
    const found = await this.app.cmd("POST", "/element", { using: "css selector", value: "[data-look-target]" });
    await this.run(() => document.querySelector("[data-look-target]")?.removeAttribute("data-look-target"));
    await this.pointer({ origin: { [kElement]: found[kElement] }, x: 0, y: 0 });
  }

  async away() {
    await this.pointer({ origin: "viewport", x: 1, y: 1 });
  }

  async pointer(to) {
    await this.app.cmd("POST", "/actions", {
      actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [{ type: "pointerMove", duration: 0, ...to }] }],
    });
  }

  async typeInto(css, text) {
    const found = await this.app.cmd("POST", "/element", { using: "css selector", value: css });
    await this.app.cmd("POST", `/element/${found[kElement]}/value`, { text });
  }

  async pressKey(key) {
    await this.app.cmd("POST", "/actions", {
      actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: key }, { type: "keyUp", value: key }] }],
    });
    await this.app.cmd("DELETE", "/actions");
  }

  // Waits for the colour and size transitions under way to end.
  async settle() {
    await this.run(() =>
      Promise.all(
        document
          .getAnimations()
          .filter((a) => Number.isFinite(a.effect?.getComputedTiming().endTime))
          .map((a) => a.finished.catch(() => {})),
      ),
    );
  }

  async frames() {
    await this.run(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true)))));
  }

  async resize([width, height]) {
    await this.app.cmd("POST", "/window/rect", { width, height });
    try {
      await this.waitFor((w, h) => innerWidth === w && innerHeight === h, 5000, width, height);
    } catch {
      const got = await this.run(() => `${innerWidth}×${innerHeight}`);
      throw new Error(`the window did not take the size ${width}×${height} (it is ${got})`);
    }
    await this.frames();
  }

  async shot(name) {
    // The web view's first capture can be a frame from before the last redraws.
    await this.frames();
    await this.app.screenshot(join(shotDir, `${name}.png`));
  }

  async accessibility(name) {
    const started = Date.now();
    const { violations, advice } = await axeFindings(this.app);
    axeMs += Date.now() - started;
    this.record(name, `axe-core ${kAxeVersion}: no WCAG 2.0/2.1 A or AA violation`, violations.length === 0, summarise(violations));
    for (const line of advice) console.log(`# ${this.theme} · ${name} · axe best practice, not enforced: ${line}`);
  }

  // The common checks of a page at both sizes, with screenshots.
  async page(name) {
    await this.settle();
    await this.frames();
    const file = `${this.theme}-${name.replace(/[^a-z0-9]+/gi, "-")}`;
    const full = await this.run(auditPage, true);
    this.record(name, "contrast of every text", full.contrast.length === 0, summarise(full.contrast));
    this.record(name, "content fits buttons, badges and key boxes", full.overflow.length === 0, summarise(full.overflow));
    this.record(name, "nothing scrolls sideways but the client table", full.sideways.length === 0, summarise(full.sideways));
    await this.accessibility(name);
    await this.shot(file);
    await this.resize(kSizes.small);
    const small = await this.run(auditPage, false);
    this.record(`${name} at 960×640`, "content fits buttons, badges and key boxes", small.overflow.length === 0, summarise(small.overflow));
    this.record(`${name} at 960×640`, "nothing scrolls sideways but the client table", small.sideways.length === 0, summarise(small.sideways));
    await this.shot(`${file}-960`);
    await this.resize(kSizes.normal);
  }
}

let axeMs = 0;

function summarise(list) {
  if (list.length === 0) return "";
  const shown = list.slice(0, 6).join("; ");
  return list.length > 6 ? `${list.length} findings, first: ${shown}` : shown;
}

// ---- state rows, each measured in the page ----

async function runTheme(theme) {
  const { home, recoveryKey, csvPath, bigCsvPath } = await makeWorkspaces();
  const app = await App.launch(home);
  const look = new Look(app, theme);
  const install = () => look.run(installLook);
  try {
    await app.open();
    await app.waitFor(() => !!document.querySelector('input[type="password"]'), 20_000);
    await app.run((t) => localStorage.setItem("tovarelle.theme", t), theme);
    await app.open();
    await app.waitFor(() => !!document.querySelector('input[type="password"]'), 20_000);
    await install();
    await look.resize(kSizes.normal);
    assert.equal(await look.run(() => document.documentElement.classList.contains("dark")), theme === "dark");

    // Sign-in, with the two workspaces listed.
    await look.click("button", "Acme Studio");
    await look.waitFor(() => document.querySelector("h1")?.textContent === "Acme Studio");
    await look.page("sign-in");
    await workday.signInAtSmallest(look);
    await look.run(() => {
      const input = document.querySelector('input[type="password"]');
      window.__look.setValue(input, "not the password");
      input.form.requestSubmit();
    });
    await look.waitFor(() => !!document.querySelector('[role="alert"]'), 20_000);
    await workday.frameStill(look, "sign-in, wrong password", "Create another workspace");
    await look.shot(`${theme}-sign-in-wrong-password`);
    await look.run(() => window.__look.setValue(document.querySelector('input[type="password"]'), ""));

    // Recovery: the reset form, then the new key, copied.
    await look.click("button", "Forgot your password?");
    await look.waitFor(() => document.body.innerText.includes("Reset your password"));
    await workday.resetKeyField(look, recoveryKey);
    await look.run(
      (key, pw) => {
        const inputs = document.querySelectorAll("form input");
        window.__look.setValue(inputs[0], key);
        window.__look.setValue(inputs[1], pw);
        window.__look.setValue(inputs[2], pw);
        document.querySelector("form").requestSubmit();
      },
      recoveryKey,
      kNewPassword,
    );
    await look.waitFor(() => document.body.innerText.includes("Save your new recovery key"), 30_000);
    await look.click("button", "Copy to clipboard");
    await look.waitFor(() => document.body.innerText.includes("Copied"));
    await look.state("recovery key", "the key sits centred in its box", () => {
      // The key is a text box's value: its width is measured in the box's font.
      const box = document.querySelector('[class*="border-dashed"]');
      const s = getComputedStyle(box);
      const ctx = document.createElement("canvas").getContext("2d");
      ctx.font = `${s.fontWeight} ${s.fontSize} ${s.fontFamily}`;
      const text = ctx.measureText(box.value).width;
      const inner = box.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
      const b = box.getBoundingClientRect();
      const left = parseFloat(s.paddingLeft) + (inner - text) / 2 + box.clientLeft;
      const right = b.width - left - text;
      return { ok: left > 4 && right > 4 && Math.abs(left - right) <= 2, detail: `space left ${left.toFixed(1)}px, right ${right.toFixed(1)}px` };
    });
    await workday.keyBox(look);
    await look.page("recovery key");
    await look.run(() => document.querySelector('input[type="checkbox"]').click());
    await look.click("button", "Continue");
    await look.waitFor(() => !!document.querySelector("nav"), 30_000);
    await look.waitFor(() => document.body.innerText.includes("Next 7 days"), 20_000);

    // Dashboard.
    await look.state("dashboard", '"New client" is a primary button', () => {
      const b = window.__look.byText("button", "New client");
      return window.__look.same(getComputedStyle(b).backgroundColor, window.__look.token("--color-primary", "backgroundColor"))
        ? { ok: true, detail: "" }
        : { ok: false, detail: `ground ${window.__look.hex(getComputedStyle(b).backgroundColor)}` };
    });
    await look.state("dashboard", "the four cards' labels on one line", () => {
      const labels = ["Clients", "Today", "Next 7 days", "Overdue"].map((t) =>
        [...document.querySelectorAll("main button span, button span")].find((s) => s.textContent.trim() === t && s.closest("button").querySelector(".text-3xl")),
      );
      const tops = labels.map((l) => l.getBoundingClientRect().top - l.closest("button").getBoundingClientRect().top);
      return { ok: Math.max(...tops) - Math.min(...tops) <= 1, detail: `label offsets ${tops.map((t) => t.toFixed(0)).join(", ")} px` };
    });
    await look.state("dashboard", "the chart's tooltip is readable", () => {
      const L = window.__look;
      const tip = [...document.querySelectorAll('[role="img"] span')].find((s) => s.textContent.includes("appointment"));
      tip.style.display = "block";
      const s = getComputedStyle(tip);
      const bg = L.background(tip);
      const r = L.ratio(L.over(L.rgba(s.color), bg), bg);
      tip.style.display = "";
      return { ok: r >= 4.5, detail: `${r.toFixed(2)}:1` };
    });
    await checkDashboard(look);
    await look.page("dashboard");

    // Client list.
    await look.click("nav button", "Clients");
    await look.waitFor(() => document.body.innerText.includes("300 total"), 20_000);
    await look.run(() => {
      const toggle = window.__look.byText("button", "Advanced filters");
      if (toggle.getAttribute("aria-expanded") !== "true") toggle.click();
    });
    await look.waitFor(() => !!document.querySelector('[aria-label="Filter Car"]'));
    await look.state("client list", '"Advanced filters" highlighted while open', () => {
      const b = window.__look.byText("button", "Advanced filters");
      return window.__look.expect([
        ["toggle", b, "backgroundColor", "--color-indigo-50"],
        ["toggle", b, "borderTopColor", "--color-indigo-300"],
        ["toggle", b, "color", "--color-indigo-700"],
      ]);
    });
    await look.hover("button", "Advanced filters");
    await look.state("client list", '"Advanced filters" keeps its open colour under the pointer', () => {
      const b = window.__look.byText("button", "Advanced filters");
      return window.__look.hovered(b, [
        ["toggle", b, "backgroundColor", "--color-indigo-50"],
        ["toggle", b, "color", "--color-indigo-700"],
      ]);
    });
    await look.away();
    await look.run(() => window.__look.setValue(document.querySelector('[aria-label="Filter Car"]'), "o"));
    await look.waitFor(() => !document.body.innerText.includes("300 total"));
    await look.state("client list", "a filter holding a value highlighted", () => {
      const input = document.querySelector('[aria-label="Filter Car"]');
      return window.__look.expect([
        ["filter", input, "backgroundColor", "--color-indigo-50"],
        ["filter", input, "borderTopColor", "--color-indigo-500"],
      ]);
    });
    await look.run(() => window.__look.setValue(document.querySelector('[aria-label="Filter Car"]'), ""));
    await look.waitFor(() => document.body.innerText.includes("300 total"));
    await look.state("client list", 'the "Done" button is small: rows with it are no taller', () => {
      const rows = [...document.querySelectorAll('table[aria-label="Clients"] tbody tr')];
      const done = rows.filter((r) => [...r.querySelectorAll("button")].some((b) => b.textContent.trim() === "Done"));
      const plain = rows.filter((r) => !done.includes(r));
      if (!done.length || !plain.length) return { ok: false, detail: `${done.length} rows with Done, ${plain.length} without` };
      const h = (r) => r.getBoundingClientRect().height;
      const button = [...done[0].querySelectorAll("button")].find((b) => b.textContent.trim() === "Done");
      const bh = button.getBoundingClientRect().height;
      return {
        ok: Math.max(...done.map(h)) <= Math.min(...plain.map(h)) + 0.5 && bh <= 24.5,
        detail: `rows with Done ${Math.max(...done.map(h)).toFixed(1)}px, without ${Math.min(...plain.map(h)).toFixed(1)}px, button ${bh.toFixed(1)}px`,
      };
    });
    await look.state("client list", "every cell on one line, cut with an ellipsis", () => {
      const rows = [...document.querySelectorAll('table[aria-label="Clients"] tbody tr')];
      const heights = rows.map((r) => Math.round(r.getBoundingClientRect().height));
      const cells = [...rows[0].children].slice(1);
      const loose = cells.filter((c) => getComputedStyle(c).whiteSpace !== "nowrap" || (c.querySelector("button") === null && getComputedStyle(c).textOverflow !== "ellipsis"));
      return {
        ok: Math.max(...heights) === Math.min(...heights) && loose.length === 0,
        detail: `row heights ${Math.min(...heights)}–${Math.max(...heights)}px; ${loose.length} cells not cut to one line`,
      };
    });
    await look.state("client list", "the whole cell text is its tooltip", () => {
      const cell = [...document.querySelectorAll('table[aria-label="Clients"] tbody tr:first-child td')].find((td) => td.textContent.includes("@"));
      return { ok: cell?.title === cell?.textContent.trim() || cell?.querySelector(`[title="${cell?.textContent.trim()}"]`) != null, detail: `title ${JSON.stringify(cell?.title ?? null)}` };
    });
    await look.state("client list", "scrolled sideways, the check box and name stay in view", () => {
      const table = document.querySelector('table[aria-label="Clients"]');
      const box = table.parentElement;
      box.scrollLeft = box.scrollWidth;
      const r = box.getBoundingClientRect();
      const name = table.querySelector('tbody tr button[aria-label^="Open "]').getBoundingClientRect();
      const check = table.querySelector('tbody tr input[type="checkbox"]').getBoundingClientRect();
      const ok = name.left >= r.left - 1 && name.left < r.right && check.left >= r.left - 1;
      const detail = `scrolled ${box.scrollLeft}px of ${box.scrollWidth - box.clientWidth}; name at ${Math.round(name.left - r.left)}px, check box at ${Math.round(check.left - r.left)}px from the panel's left`;
      box.scrollLeft = 0;
      return { ok, detail };
    });
    await look.state("client list", "drop-downs drawn by the page: enabled and disabled differ", () => {
      const L = window.__look;
      const select = document.querySelector('select[aria-label="Filter Status"]');
      const s = getComputedStyle(select);
      const enabled = s.backgroundColor;
      const appearance = s.appearance ?? s.webkitAppearance;
      select.disabled = true;
      const disabled = getComputedStyle(select).backgroundColor;
      select.disabled = false;
      const ok = appearance === "none" && L.same(enabled, L.token("--color-surface", "backgroundColor")) && !L.same(enabled, disabled);
      return { ok, detail: `appearance ${appearance}, enabled ${L.hex(enabled)}, disabled ${L.hex(disabled)}` };
    });
    await checkClientList(look);
    await look.painted(
      "client list",
      "check boxes drawn in the theme: an empty one on the surface, a ticked one in indigo 600",
      () => {
        const L = window.__look;
        const boxes = [...document.querySelectorAll('table[aria-label="Clients"] tbody input[type="checkbox"]')];
        if (!boxes[1].checked) boxes[1].click();
        // The box without its 1-pixel border.
        const inner = (el) => {
          const r = el.getBoundingClientRect();
          return { left: r.left + 2, top: r.top + 2, right: r.right - 2, bottom: r.bottom - 2 };
        };
        const colour = (name) => L.rgba(L.token(name, "backgroundColor")).slice(0, 3);
        return { empty: inner(boxes[0]), ticked: inner(boxes[1]), surface: colour("--color-surface"), indigo: colour("--color-indigo-600") };
      },
      (png, seen) => {
        const empty = shareNear(png, seen.empty, seen.surface);
        const ticked = shareNear(png, seen.ticked, seen.indigo);
        return { ok: empty >= 0.9 && ticked >= 0.5, detail: `empty box ${(empty * 100).toFixed(0)}% surface, ticked box ${(ticked * 100).toFixed(0)}% indigo 600` };
      },
    );
    await look.run(() => {
      const box = document.querySelectorAll('table[aria-label="Clients"] tbody input[type="checkbox"]')[1];
      if (box.checked) box.click();
    });
    await look.page("client list");

    // A new client: an empty date field shows what to type in grey, never a date.
    await look.click("button", "New client");
    await look.waitFor(() => !!document.getElementById("field-f5"));
    const emptyDate = (focused) => {
      const L = window.__look;
      const month = document.getElementById("field-f5");
      if (focused) month.focus();
      else document.activeElement?.blur();
      const field = month.closest("[data-date-field]").getBoundingClientRect();
      const box = month.getBoundingClientRect();
      // Inside the border and padding, left of the calendar button.
      const text = { left: field.left + 6, top: field.top + 6, right: field.right - 40, bottom: field.bottom - 6 };
      const colour = (name, prop = "color") => L.rgba(L.token(name, prop)).slice(0, 3);
      return {
        text,
        month: { left: box.left, top: box.top, right: box.right, bottom: box.bottom },
        surface: colour("--color-surface", "backgroundColor"),
        value: colour("--color-zinc-900"),
        highlight: colour("--color-indigo-100", "backgroundColor"),
        placeholders: [...month.closest("[data-date-field]").querySelectorAll("input:not([aria-hidden])")].map((i) => `${i.placeholder}${i.value ? `=${i.value}` : ""}`).join(" "),
      };
    };
    const painted = (png, seen) => 1 - shareNear(png, seen.text, seen.surface, 12);
    // The web view's own highlight of selected text is a system blue.
    const kSystemBlue = [52, 132, 228];
    await look.painted(
      "new client",
      "an empty Birthday shows mm/dd/yyyy in grey, nothing in the colour of a value",
      emptyDate,
      (png, seen) => {
        const [shown, valued] = [painted(png, seen), shareNear(png, seen.text, seen.value, 24)];
        return {
          ok: seen.placeholders === "mm dd yyyy" && shown >= 0.02 && valued <= 0.002,
          detail: `parts ${seen.placeholders}; ${(shown * 100).toFixed(1)}% of the text area painted, ${(valued * 100).toFixed(2)}% in the value colour`,
        };
      },
      false,
    );
    await look.painted(
      "new client",
      "focused, the empty Birthday's month is highlighted in indigo 100",
      emptyDate,
      (png, seen) => {
        const [ours, blue] = [shareNear(png, seen.month, seen.highlight, 6), shareNear(png, seen.text, kSystemBlue, 12)];
        return {
          ok: ours >= 0.5 && blue === 0,
          detail: `${(ours * 100).toFixed(1)}% of the month's box in indigo 100, ${(blue * 100).toFixed(1)}% of the field in the system blue`,
        };
      },
      true,
    );
    // The calendar button opens the web view's calendar under the field (a real click: the
    // web view opens it only for the user's gesture); the day chosen there fills the field.
    // The calendar is drawn by GTK, outside the page: today's day, marked in the system
    // blue, is found on the screen and clicked.
    const appWindow = windowsOf(look.app.pid).find((w) => w.type === "NORMAL")?.id;
    const origin = execFileSync("xdotool", ["getwindowgeometry", "--shell", appWindow], { encoding: "utf8" });
    const [wx, wy] = ["X", "Y"].map((k) => Number(origin.match(new RegExp(`^${k}=(\\d+)$`, "m"))[1]));
    const field = await look.run(() => {
      const f = document.getElementById("field-f5").closest("[data-date-field]");
      const b = f.querySelector("button").getBoundingClientRect();
      const r = f.getBoundingClientRect();
      return { button: [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)], below: [r.left - 100, r.bottom, r.right + 100, r.bottom + 300].map(Math.round) };
    });
    execFileSync("xdotool", ["mousemove", "--window", appWindow, String(field.button[0]), String(field.button[1]), "click", "1"]);
    await sleep(700);
    const [below0, below1, below2, below3] = field.below;
    // GTK's selection blue in its light theme, then in its dark one.
    for (const rgb of [[53, 132, 228], [21, 83, 158]]) {
      const [found, dayX, dayY] = execFileSync(
        "/usr/bin/python3",
        [join(here, "screenColour.py"), ...rgb.map(String), "24", String(wx + below0), String(wy + below1), String(wx + below2), String(wy + below3)],
        { encoding: "utf8" },
      ).trim().split(" ").map(Number);
      if (found < 50) continue;
      execFileSync("xdotool", ["mousemove", String(dayX), String(dayY), "click", "1"]);
      break;
    }
    await sleep(500);
    await look.state(
      "new client",
      "the calendar button opens the calendar, and today chosen there fills Birthday",
      (today) => {
        const month = document.getElementById("field-f5");
        const value = month.closest("[data-date-field]").dataset.value;
        const ok = value === today && month.value === today.slice(5, 7) && document.activeElement === month;
        return { ok, detail: `value ${JSON.stringify(value)}, month "${month.value}", focus on ${document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.tagName}` };
      },
      isoDay(0),
    );
    await look.run(() => window.__look.setValue(document.getElementById("field-f5"), ""));
    await look.run(() => document.activeElement?.blur());
    await look.page("new client");
    await look.click("button", "Close");
    await look.waitFor(() => !document.querySelector('[role="dialog"]'));
    await look.run(() => {
      const toggle = window.__look.byText("button", "Advanced filters");
      if (toggle.getAttribute("aria-expanded") === "true") toggle.click();
    });

    // Client dialog: a client with a planned visit.
    await look.run(() => {
      const row = [...document.querySelectorAll('table[aria-label="Clients"] tbody tr')].find((r) =>
        [...r.querySelectorAll("button")].some((b) => b.textContent.trim() === "Done"),
      );
      row.querySelector('button[aria-label^="Open "]').click();
    });
    await look.waitFor(() => !!document.querySelector('[role="dialog"]'));
    await look.state("client dialog", 'footer "Delete" red, "Visit done" green', () => {
      const d = window.__look.topDialog();
      return window.__look.expect([
        ["Delete", window.__look.byText("button", "Delete", d), "color", "--color-red-600"],
        ["Visit done", window.__look.byText("button", "Visit done", d), "color", "--color-green-700"],
        ["Visit done", window.__look.byText("button", "Visit done", d), "borderTopColor", "--color-green-600"],
      ]);
    });
    const backdropCovers = () => {
      const d = window.__look.topDialog();
      const r = d.parentElement.getBoundingClientRect();
      const ok = r.left <= 0 && r.top <= 0 && r.right >= innerWidth && r.bottom >= innerHeight;
      return { ok, detail: `backdrop ${r.left},${r.top} to ${r.right},${r.bottom} in ${innerWidth}×${innerHeight}` };
    };
    await look.state("client dialog", "the backdrop covers the whole window", backdropCovers);
    await look.page("client dialog");

    // A save refused after a mouse click keeps the focus in the dialog.
    await look.run(() => window.__look.setValue(document.getElementById("field-f1"), ""));
    await look.realClick("button", "Save changes");
    await look.waitFor(() => !!window.__look.topDialog()?.querySelector('[role="alert"]'));
    await look.pressKey("\uE004");
    await look.state("client dialog", "Tab after a refused save stays in the dialog", () => {
      const inside = window.__look.topDialog().contains(document.activeElement);
      return { ok: inside, detail: `focus on ${document.activeElement?.tagName.toLowerCase()} ${document.activeElement?.textContent?.trim().slice(0, 30) ?? ""}` };
    });
    await look.run(() => window.__look.setValue(document.getElementById("field-f1"), "Anna Look"));

    // Typed digits move from part to part; a date that doesn't exist refuses the save with
    // the field's message.
    await look.run(() => document.getElementById("field-f5").focus());
    await look.typeInto("#field-f5", "02301985");
    await look.realClick("button", "Save changes");
    await sleep(500);
    await look.state("client dialog", 'text that is no date refuses the save: "Birthday must be a valid date."', () => {
      const d = window.__look.topDialog();
      const input = document.getElementById("field-f5");
      const alert = d?.querySelector('[role="alert"]')?.textContent ?? "";
      return {
        ok: !!d && alert === "Birthday must be a valid date.",
        detail: d ? `unreadable ${input?.closest("[data-date-field]")?.hasAttribute("data-bad-input")}, message ${JSON.stringify(alert)}` : "the dialog closed: the client was saved",
      };
    });
    if (!(await look.run(() => !!window.__look.topDialog()))) {
      await look.run(() => [...document.querySelectorAll('table[aria-label="Clients"] button[aria-label^="Open "]')][0].click());
      await look.waitFor(() => !!document.querySelector('[role="dialog"]'));
    }

    // The visit-done dialog over it.
    await look.click("button", "Visit done");
    await look.waitFor(() => document.querySelectorAll('[role="dialog"]').length === 2);
    await look.state("visit done", "the chosen period looks pressed, the others not", () => {
      const L = window.__look;
      const group = L.topDialog().querySelector('[role="group"]');
      const pressed = group.querySelector('[aria-pressed="true"]');
      const other = group.querySelector('[aria-pressed="false"]');
      return window.__look.expect([
        ["pressed", pressed, "backgroundColor", "--color-indigo-50"],
        ["pressed", pressed, "borderTopColor", "--color-indigo-300"],
        ["pressed", pressed, "color", "--color-indigo-700"],
        ["not pressed", other, "backgroundColor", "--color-surface"],
      ]);
    });
    await look.run(() => window.__look.topDialog().querySelector('[role="group"] [aria-pressed="true"]').setAttribute("data-look-pressed", "1"));
    await look.hover("[data-look-pressed]", "");
    await look.state("visit done", "the chosen period keeps its pressed colour under the pointer", () => {
      const b = window.__look.topDialog().querySelector("[data-look-pressed]");
      b.removeAttribute("data-look-pressed");
      return window.__look.hovered(b, [["pressed", b, "backgroundColor", "--color-indigo-50"]]);
    });
    await look.away();
    await look.page("visit done dialog");
    await look.run(() => window.__look.setValue(document.getElementById("visit-done-next-date"), ""));
    await look.typeInto("#visit-done-next-date", "02301985");
    await look.realClick("button", "Mark as done");
    await sleep(500);
    await look.state("visit done", 'a next date that is no date refuses the save: "Enter a valid visit date."', () => {
      const dialogs = document.querySelectorAll('[role="dialog"]');
      const alert = dialogs.length === 2 ? window.__look.topDialog().querySelector('[role="alert"]')?.textContent ?? "" : "";
      return { ok: dialogs.length === 2 && alert === "Enter a valid visit date.", detail: dialogs.length === 2 ? `message ${JSON.stringify(alert)}` : "the dialog closed: the visit was saved" };
    });
    if ((await look.run(() => document.querySelectorAll('[role="dialog"]').length)) === 2) await look.click("button", "Cancel");
    await look.waitFor(() => document.querySelectorAll('[role="dialog"]').length === 1);

    // History.
    await look.run(() => [...window.__look.topDialog().querySelectorAll('[role="tab"]')].find((t) => t.textContent.includes("History")).click());
    await look.waitFor(() => window.__look.topDialog().innerText.includes("Past visits"));
    await look.state("visit history", '"Visit done" green, remove buttons red', () => {
      const d = window.__look.topDialog();
      const remove = d.querySelector('button[aria-label^="Cancel visit planned"], button[aria-label^="Delete visit on"]');
      return window.__look.expect([
        ["Visit done", window.__look.byText("button", "Visit done", d), "color", "--color-green-700"],
        ["remove", remove, "color", "--color-red-600"],
      ]);
    });
    await look.click("button", "Add past visit");
    await look.waitFor(() => !!document.getElementById("add-date"));
    await look.page("visit history");
    await look.run(() => window.__look.setValue(document.getElementById("add-date"), ""));
    await look.realClick("button", "Add visit");
    await sleep(300);
    await look.state("visit history", 'an empty date shows the page\'s "Enter the visit date."', () => {
      const panel = document.getElementById("client-panel-history");
      const alert = [...panel.querySelectorAll('[role="alert"]')].map((a) => a.textContent).join(" | ");
      return { ok: alert === "Enter the visit date.", detail: `message ${JSON.stringify(alert)}` };
    });
    await look.click("button", "Close");
    await look.waitFor(() => !document.querySelector('[role="dialog"]'));

    // Calendar, week.
    await look.click("nav button", "Calendar");
    await look.waitFor(() => !!document.querySelector(".fc-daygrid-day"), 20_000);
    await look.page("calendar month");
    await look.click("button", "Week");
    await look.waitFor(() => !!document.querySelector(".fc-timegrid-slot"));
    await sleep(300);
    await look.state("calendar week", "opens with 08:00 at the top", () => {
      const slot = document.querySelector('.fc-timegrid-slot-label[data-time="08:00:00"]');
      const scroller = slot.closest(".fc-scroller");
      const dy = slot.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
      return { ok: Math.abs(dy) <= 2, detail: `08:00 is ${dy.toFixed(0)}px below the grid's top` };
    });
    await look.page("calendar week");
    await workday.busyDay(look);

    // Fields, and the field editor.
    await look.click("nav button", "Fields");
    await look.waitFor(() => document.body.innerText.includes("Add field"));
    await look.page("fields");
    await look.click("button", "Add field");
    await look.waitFor(() => !!document.getElementById("field-editor-type"));
    await look.state("field editor", '"Required" is cleared when the type becomes "Yes / no"', () => {
      const L = window.__look;
      const d = L.topDialog();
      const box = () => [...d.querySelectorAll("label")].find((l) => l.textContent.trim() === "Required")?.querySelector("input");
      box().click();
      const type = document.getElementById("field-editor-type");
      L.setValue(type, "boolean");
      return new Promise((resolve) =>
        setTimeout(() => {
          L.setValue(type, "text");
          setTimeout(() => resolve({ ok: box()?.checked === false, detail: `"Required" ${box()?.checked ? "still ticked" : "cleared"}` }), 50);
        }, 50),
      );
    });
    await look.page("field editor");
    await look.click("button", "Close");

    // Settings.
    await look.click("nav button", "Settings");
    await look.waitFor(() => document.body.innerText.includes("Next visit periods"));
    await look.state("settings", '"Create backup" is a primary button', () => {
      const b = window.__look.byText("button", "Create backup");
      return window.__look.same(getComputedStyle(b).backgroundColor, window.__look.token("--color-primary", "backgroundColor"))
        ? { ok: true, detail: "" }
        : { ok: false, detail: `ground ${window.__look.hex(getComputedStyle(b).backgroundColor)}` };
    });
    await look.state("settings", "inputs and drop-downs at their stated widths", () => {
      const w = (sel) => document.querySelector(sel).getBoundingClientRect().width;
      const lock = document.getElementById("auto-lock-minutes");
      const got = [w('[aria-label="New period amount"]'), w('[aria-label="New period unit"]'), lock.getBoundingClientRect().width];
      return { ok: got[0] === 96 && got[1] === 128 && got[2] === 224, detail: `amount ${got[0]}px (96), unit ${got[1]}px (128), lock after ${got[2]}px (224)` };
    });
    await look.page("settings");
    // The web view draws the number field's arrows itself, after the colour scheme.
    if (theme === "dark")
      await look.painted(
        "settings",
        "the number field's arrows are dark",
        () => {
          const input = document.querySelector('[aria-label="New period amount"]');
          input.scrollIntoView({ block: "center" });
          const r = input.getBoundingClientRect();
          return { arrows: { left: r.right - 28, top: r.top + 2, right: r.right - 2, bottom: r.bottom - 2 } };
        },
        (png, seen) => {
          const light = 1 - shareNear(png, seen.arrows, [64, 64, 64], 64);
          return { ok: light <= 0.05, detail: `${(light * 100).toFixed(1)}% of the arrows' place is light` };
        },
      );
    await look.click("button", "Delete workspace");
    await look.waitFor(() => !!window.__look.topDialog()?.querySelector('input[type="checkbox"]'));
    await look.page("delete workspace");
    await look.click("button", "Cancel");
    await look.waitFor(() => !document.querySelector('[role="dialog"]'));
    for (const amount of ["0", "1001", "2.5"]) {
      await look.run((a) => window.__look.setValue(document.querySelector('[aria-label="New period amount"]'), a), amount);
      await look.realClick("button", "Add period");
      await sleep(300);
      await look.state("settings", `period amount ${amount}: "Enter a whole number from 1 to 1000."`, () => {
        const alerts = [...document.querySelectorAll('[role="alert"]')].map((a) => a.textContent);
        return { ok: alerts.includes("Enter a whole number from 1 to 1000."), detail: `messages ${JSON.stringify(alerts)}` };
      });
    }
    // A new recovery key in a dialog.
    await look.run(
      (old, pw) => {
        const L = window.__look;
        const section = [...document.querySelectorAll("section")].find((s) => s.textContent.includes("Change password"));
        const inputs = section.querySelectorAll('input[type="password"]');
        L.setValue(inputs[0], old);
        L.setValue(inputs[1], pw);
        L.setValue(inputs[2], pw);
        section.querySelector("form").requestSubmit();
      },
      kNewPassword,
      kPassword,
    );
    await look.waitFor(() => !!window.__look.topDialog(), 30_000);
    await look.run(() => window.__look.topDialog().querySelector('input[type="checkbox"]').click());
    await look.state("new recovery key", '"Done" is a primary button', () => {
      const b = window.__look.byText("button", "Done", window.__look.topDialog());
      return window.__look.same(getComputedStyle(b).backgroundColor, window.__look.token("--color-primary", "backgroundColor"))
        ? { ok: true, detail: "" }
        : { ok: false, detail: `ground ${window.__look.hex(getComputedStyle(b).backgroundColor)}` };
    });
    await look.state("new recovery key", "the backdrop covers the whole window", backdropCovers);
    await look.page("new recovery key");
    await look.click("button", "Done");
    await look.waitFor(() => !document.querySelector('[role="dialog"]'));

    // The shell's one scrolling area: a page opened from the sidebar opens at its top.
    const scrolled = [];
    for (const [from, to] of [
      ["Dashboard", "Settings"],
      ["Settings", "About"],
      ["About", "Help"],
      ["Help", "Dashboard"],
    ]) {
      await look.click("nav button", from);
      await sleep(400);
      const before = await look.run(() => {
        const main = document.querySelector("main");
        main.scrollTop = main.scrollHeight;
        return main.scrollTop;
      });
      await look.click("nav button", to);
      await sleep(400);
      const after = await look.run(() => document.querySelector("main").scrollTop);
      scrolled.push({ from, to, before, after });
    }
    look.record(
      "main shell",
      "a page opened from the sidebar opens at its top",
      scrolled.every((p) => p.after === 0) && scrolled.filter((p) => p.before > 0).length >= 3,
      scrolled.map((p) => `${p.from} at ${p.before}px → ${p.to} at ${p.after}px`).join("; "),
    );

    // Help and About.
    await look.click("nav button", "Help");
    await look.waitFor(() => document.body.innerText.includes("Login history"), 10_000);
    await sleep(300);
    await look.state("help", "times keep to one line", () => {
      const times = [...document.querySelectorAll("td.tabular-nums, li span.tabular-nums")].filter((e) => /\d/.test(e.textContent));
      const lines = (e) => {
        const range = document.createRange();
        range.selectNodeContents(e);
        return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
      };
      const wrapping = times.filter((e) => lines(e) > 1 || getComputedStyle(e).whiteSpace !== "nowrap");
      return { ok: times.length > 0 && wrapping.length === 0, detail: `${times.length} times, ${wrapping.length} free to wrap` };
    });
    await look.page("help");
    await look.click("nav button", "About");
    await look.waitFor(() => document.body.innerText.includes("Version") || document.body.innerText.includes("version"));
    await look.page("about");

    // CSV review in the workspace that is not set up yet.
    await look.click("nav button", "Lock");
    await look.waitFor(() => !!document.querySelector('input[type="password"]'), 20_000);
    await look.click("button", "Birch Salon");
    await look.waitFor(() => document.querySelector("h1")?.textContent === "Birch Salon");
    await look.run((pw) => {
      const input = document.querySelector('input[type="password"]');
      window.__look.setValue(input, pw);
      input.form.requestSubmit();
    }, kPassword);
    await look.waitFor(() => document.body.innerText.includes("Let's set up your workspace"), 20_000);
    await workday.setupFrame(look);
    await look.click("button", "Import from CSV");
    await look.typeInto('input[aria-label="CSV file"]', csvPath);
    await look.waitFor(() => document.body.innerText.includes("Check the columns"), 20_000);
    await look.state("csv review", 'the Type drop-down fits "Status / dropdown"', () => {
      const select = document.querySelector('select[aria-label^="Type of "]');
      const s = getComputedStyle(select);
      const ctx = document.createElement("canvas").getContext("2d");
      ctx.font = `${s.fontWeight} ${s.fontSize} ${s.fontFamily}`;
      const text = ctx.measureText("Status / dropdown").width;
      const room = select.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
      return { ok: text <= room, detail: `text ${text.toFixed(0)}px, room ${room.toFixed(0)}px` };
    });
    await look.page("csv review");

    // The wizard's field tiles, some chosen.
    await look.click("button", "Back");
    await look.waitFor(() => document.body.innerText.includes("Drop a CSV file here"));
    await look.click("button", "Back");
    await look.waitFor(() => document.body.innerText.includes("Let's set up your workspace"));
    await look.click("button", "Choose fields");
    await look.waitFor(() => !!document.querySelector('button[aria-pressed="true"]'));
    await look.page("setup fields");

    // A large file: its tall review clear of the frame's mark at the smallest
    // window; while it is imported no failure is told, and the dashboard after
    // it says nothing of an empty workspace while its clients arrive.
    await look.click("button", "Back");
    await look.waitFor(() => document.body.innerText.includes("Let's set up your workspace"));
    await look.click("button", "Import from CSV");
    await look.typeInto('input[aria-label="CSV file"]', bigCsvPath);
    await look.waitFor(() => document.body.innerText.includes("Check the columns"), 30_000);
    await look.resize(kSizes.small);
    await workday.cardClearOfMark(look, "csv review at 960×640");
    await look.shot(`${theme}-csv-review-tall-960`);
    await look.resize(kSizes.normal);
    await look.run(() => {
      const seen = (window.__importSeen = { failureWhileBusy: false, emptyDashboard: false, loading: false });
      const watch = () => {
        const text = document.body.textContent;
        if (text.includes("weren't imported") && text.includes("Importing…")) seen.failureWhileBusy = true;
        if (text.includes("Add your first client")) seen.emptyDashboard = true;
        if (text.includes("Loading…")) seen.loading = true;
      };
      new MutationObserver(watch).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await look.click("button", "Create workspace and import");
    await look.waitFor(() => document.body.innerText.includes("Import finished"), 120_000);
    await look.state("csv import", "no failure is told while the import runs", () => ({
      ok: !window.__importSeen.failureWhileBusy,
      detail: window.__importSeen.failureWhileBusy ? `"…the clients weren't imported…" shown beside "Importing…"` : "",
    }));
    await look.click("button", "Open workspace");
    await look.waitFor(() => document.body.innerText.includes("Next 7 days"), 60_000);
    await look.state("dashboard after the import", '"Add your first client" not shown while the clients arrive', () => ({
      ok: !window.__importSeen.emptyDashboard,
      detail: `the empty state ${window.__importSeen.emptyDashboard ? "was" : "was not"} shown; "Loading…" ${window.__importSeen.loading ? "was" : "was not"} shown`,
    }));
  } catch (e) {
    look.record("(run)", "the pages could be walked through", false, String(e.stack ?? e));
    await app.screenshot(join(shotDir, `${theme}-stopped-here.png`)).catch(() => {});
  } finally {
    await app.close();
  }
  return look.results;
}

// The large-text walk: its own program start, on a desktop whose settings the
// walk changes as it goes.
async function runLargeText(theme) {
  const look = new Look(null, theme);
  if (!Desktop.available()) {
    look.record("large text", "xsettingsd is installed", false, "the desktop's text size can't be set without it");
    return look.results;
  }
  const desktop = new Desktop();
  await desktop.set({});
  const { home } = await makeWorkspaces();
  const app = await App.launch(home);
  look.app = app;
  try {
    await app.open();
    await app.waitFor(() => !!document.querySelector('input[type="password"]'), 20_000);
    await app.run((t) => localStorage.setItem("tovarelle.theme", t), theme);
    await app.open();
    await app.waitFor(() => !!document.querySelector('input[type="password"]'), 20_000);
    await look.run(installLook);
    await look.resize(kSizes.normal);
    await look.click("button", "Acme Studio");
    await look.waitFor(() => document.querySelector("h1")?.textContent === "Acme Studio");
    await look.run((pw) => {
      const input = document.querySelector('input[type="password"]');
      window.__look.setValue(input, pw);
      input.form.requestSubmit();
    }, kPassword);
    await look.waitFor(() => document.body.innerText.includes("Next 7 days"), 30_000);
    const windowId = windowsOf(app.pid).find((w) => w.type === "NORMAL")?.id;
    await new LargeText(look, desktop, windowId).walk();
  } catch (e) {
    look.record("(large text)", "the large-text walk could be made", false, String(e.stack ?? e));
    await app.screenshot(join(shotDir, `${theme}-large-text-stopped-here.png`)).catch(() => {});
  } finally {
    await app.close();
    desktop.stop();
  }
  return look.results;
}

const started = Date.now();
const results = [];
const walks = (process.env.LOOK_WALKS ?? "pages").split(",");
for (const theme of (process.env.LOOK_THEMES ?? "light,dark").split(",")) {
  if (walks.includes("pages")) results.push(...(await runTheme(theme)));
  if (walks.includes("large-text")) results.push(...(await runLargeText(theme)));
}
const failed = results.filter((r) => !r.ok);
const seconds = ((Date.now() - started) / 1000).toFixed(0);
console.log(`# the look: ${results.length - failed.length} of ${results.length} checks hold (${seconds} s, of which axe-core ${(axeMs / 1000).toFixed(0)} s; screenshots in ${shotDir})`);
if (failed.length) {
  console.log(`✗ FAIL  the look of every page: ${failed.length} checks fail`);
  process.exitCode = 1;
} else {
  console.log(`✓ pass  the look (${walks.join(", ")}), light and dark, 1280×820 and 960×640`);
}
