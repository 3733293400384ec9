// What a screen reader receives, read from the accessibility bus: the real
// window (tovarelle under Xvfb, driven through WebKitWebDriver) exports its
// accessible tree over AT-SPI, which atspi.py reads for this check. Run under
// a bus of its own (dbus-run-session: the accessibility bus is started on the
// first request). Keys are real X key events (xdotool). What holds, in light
// and in dark:
// - every focusable object of a screen has a name;
// - an empty date, time or date-and-time field is announced as empty, each of
//   its parts named by the field's label;
// - the calendar's visits are named, focusable objects inside the day that is
//   named by its date;
// - counts and changing texts are objects of their own, the changing ones
//   status regions, and a new error is announced;
// - an error line is tied to its input (described-by, invalid while it shows),
//   and an untouched required field is not invalid;
// - after each key the bus's focused object is the page's focused element;
// - the shell's native dialogs are named by their titles.
// Trees of failed checks go to $BUILD_DIR/web-tests/atspi/.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";
import { Pipe } from "./pipe.mjs";
import { buildDir, isoDay, pipePath, two, windowHarness } from "./windowHarness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const outDir = join(buildDir, "web-tests", "atspi");
const kPassword = "correct horse battery";

if (!process.env.DBUS_SESSION_BUS_ADDRESS) {
  console.log("- skip  the window on the accessibility bus (no session bus: run it under dbus-run-session)");
  process.exit(0);
}
const { App, makeHome, windowsOf } = await windowHarness("the window on the accessibility bus");

// ---- the accessibility bus, through atspi.py ----

class Bus {
  constructor() {
    this.proc = spawn("/usr/bin/python3", [join(here, "atspi.py")], { stdio: ["pipe", "pipe", "inherit"] });
    this.waiting = [];
    createInterface({ input: this.proc.stdout }).on("line", (line) => this.waiting.shift()?.(JSON.parse(line)));
    this.ready = new Promise((r) => this.waiting.push(r));
  }

  ask(request) {
    return new Promise((resolve) => {
      this.waiting.push(resolve);
      this.proc.stdin.write(JSON.stringify(request) + "\n");
    });
  }

  close() {
    this.proc.stdin.end();
  }
}

// ---- the data ----

const kFields = [
  { label: "Name", kind: "text", required: true, showInList: true, options: [] },
  { label: "Phone", kind: "phone", required: false, showInList: true, options: [] },
  { label: "Birthday", kind: "date", required: false, showInList: true, options: [] },
  { label: "Last call", kind: "datetime", required: false, showInList: false, options: [] },
  { label: "Status", kind: "select", required: false, showInList: true, options: [{ value: "New", color: "blue" }] },
];

async function makeWorkspaces() {
  const home = makeHome();
  const pipe = new Pipe(pipePath, home.root);
  await pipe.ok("create_account", { organisation: "Acme Studio", username: "anna", password: kPassword });
  await pipe.ok("complete_setup", { fields: kFields });
  const rows = Array.from({ length: 60 }, (_, i) => ({
    line: i + 2,
    values: { f1: i === 59 ? "Anna Bērziņa" : `Client ${two(i + 1)} Ozols`, f2: `+371 2000 ${1000 + i}`, f3: i === 59 ? null : `1980-01-${two(1 + (i % 28))}`, f5: "New" },
    lastVisit: isoDay(-40),
    // Overdue since yesterday morning; today one at ten, one all day.
    nextVisit: i === 59 ? `${isoDay(-1)}T09:30` : i === 1 ? `${isoDay(0)}T10:00` : i === 2 ? isoDay(0) : i < 5 ? isoDay(-1) : isoDay(40 + i),
  }));
  assert.equal((await pipe.ok("import_clients", { rows })).imported, 60);
  await pipe.ok("lock", { auto: false });
  // A second workspace, not set up: its CSV import.
  await pipe.ok("create_account", { organisation: "Birch Salon", username: "bea", password: kPassword });
  await pipe.ok("lock", { auto: false });
  await pipe.close();
  const csvPath = join(home.root, "clients.csv");
  writeFileSync(csvPath, ["Name;Phone;Visits;Last visit", "Anna Berg;+371 2000 0001;2;05.03.2024", "Li Ozols;+371 2000 0002;many;", "Olof Lind;;x;"].join("\r\n"));
  return { home, csvPath };
}

// ---- the tree ----

function* nodes(tree, path = []) {
  yield [tree, path];
  for (const child of tree.children ?? []) yield* nodes(child, [...path, tree]);
}

const show = (n) => `${n.role} "${n.name}"${n.text !== undefined && n.text !== n.name && n.text.trim() ? ` text "${n.text.replace(/\s+/g, " ").slice(0, 40)}"` : ""}`;
const squash = (t) => (t ?? "").replace(/[\s\ufffc]+/g, " ").trim();
const kElement = "element-6066-11e4-a52e-4f735466cecf";

class Check {
  constructor(app, bus, csvPath) {
    this.app = app;
    this.bus = bus;
    this.csvPath = csvPath;
    this.theme = "light";
    this.results = [];
  }

  record(check, ok, detail = "", { counted = true } = {}) {
    const mark = ok ? "✓ pass" : counted ? "✗ FAIL" : "✗ pending";
    this.results.push({ ok: ok || !counted });
    console.log(`${mark}  ${this.theme} · ${check}${detail ? `: ${detail}` : ""}`);
  }

  run(fn, ...args) {
    return this.app.run(fn, ...args);
  }

  waitFor(fn, ms = 10_000, ...args) {
    return this.app.waitFor(fn, ms, ...args);
  }

  async tree(name) {
    // The web view exports its tree a moment after a change.
    await sleep(250);
    const answer = await this.bus.ask({ op: "tree", pid: this.app.pid });
    if (answer.error) throw new Error(answer.error);
    this.lastTree = { name, tree: answer.tree };
    return answer.tree;
  }

  keep() {
    if (!this.lastTree) return;
    writeFileSync(join(outDir, `${this.theme}-${this.lastTree.name.replace(/\W+/g, "-")}.json`), JSON.stringify(this.lastTree.tree, null, 1));
  }

  window() {
    this.windowId ??= windowsOf(this.app.pid).find((w) => w.type === "NORMAL")?.id;
    return this.windowId;
  }

  async press(...keys) {
    execFileSync("xdotool", ["windowfocus", "--sync", this.window(), "key", "--delay", "40", ...keys]);
    await this.run(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true)))));
  }

  click(selector, text = null) {
    return this.run(
      (selector, text) => {
        const all = [...document.querySelectorAll(selector)];
        const el = text === null ? all[0] : all.find((e) => e.textContent.trim() === text || e.getAttribute("aria-label") === text);
        if (!el) throw new Error(`nothing to click: ${selector} ${text ?? ""}`);
        el.click();
      },
      selector,
      text,
    );
  }

  setValue(selector, value) {
    return this.run(
      (selector, value) => {
        const enter = (el, value) => {
          const proto = el instanceof HTMLSelectElement ? HTMLSelectElement : HTMLInputElement;
          Object.getOwnPropertyDescriptor(proto.prototype, "value").set.call(el, value);
          el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
        };
        const el = document.querySelector(selector);
        // A date or time field empties as a whole: every part.
        const date = el.closest("[data-date-field]");
        if (date && value === "") for (const part of date.querySelectorAll("input:not([aria-hidden])")) enter(part, "");
        else enter(el, value);
      },
      selector,
      value,
    );
  }

  async page(name) {
    await this.click("nav button", name);
    await this.waitFor((n) => document.querySelector("main h1")?.textContent.includes(n), 20_000, name);
  }

  // Every focusable object that is shown has a name (an entry may be named by its label).
  async named(screen) {
    const tree = await this.tree(screen);
    const unnamed = [];
    let count = 0;
    for (const [n, path] of nodes(tree)) {
      if (n === tree || !n.states.includes("focusable") || !n.states.includes("showing")) continue;
      // A date field's parts are the web view's own (see "empty date field").
      if (n.role === "spin button" && path.some((p) => p.role === "entry")) continue;
      count++;
      if (!squash(n.name)) unnamed.push(show(n));
    }
    this.record(`${screen}: every focusable object is named (${count})`, count > 0 && unnamed.length === 0, unnamed.slice(0, 6).join("; "));
    if (unnamed.length) this.keep();
    await this.textWalk(screen);
    return tree;
  }

  // A screen reader reads text wherever it looks for a name or a line (a label it
  // infers from a control's parent, the line under the caret): every such call on every
  // object of the screen and its parent leaves the page running, the same web process
  // with the same document.
  // Made when TOVARELLE_TEXT_WALK is set: this web view still ends its page under
  // these calls on the client list (the search box's frame, whose text holds the box,
  // at the box's character and at the end), so they are not yet part of the run.
  async textWalk(screen) {
    if (!process.env.TOVARELLE_TEXT_WALK) {
      if (!this.walkSkipped) this.record("the text calls on every object and its parent (set TOVARELLE_TEXT_WALK=1)", false, "not made", { counted: false });
      this.walkSkipped = true;
      return;
    }
    const before = this.app.webProcess();
    await this.run(() => (window.__textWalk = true));
    const answer = await this.bus.ask({ op: "textwalk", pid: this.app.pid });
    let same = false;
    try {
      same = (await this.run(() => window.__textWalk === true)) && this.app.webProcess() === before;
    } catch {}
    const detail = answer.error ?? (same ? "" : `the page died, the last object asked: ${answer.last}`);
    this.record(`${screen}: the text calls on every object and its parent (${answer.asked ?? 0}) leave the page running`, same && !answer.error, detail);
    if (!same) throw new Error(`the page died under the text calls on ${screen}`);
  }

  find(tree, test) {
    for (const [n, path] of nodes(tree)) if (test(n, path)) return { node: n, path };
    return null;
  }

  // A text stands in an object of its own; `live`: one that announces its changes.
  async present(screen, text, { live = false, tree = null } = {}) {
    tree ??= await this.tree(screen);
    // The innermost object that holds the text: a cell holding a paragraph holds its text too.
    let hit = null;
    for (const [n, path] of nodes(tree)) if (squash(n.text) === text || squash(n.name) === text) if (!hit || path.length > hit.path.length) hit = { node: n, path };
    const isLive = hit && [hit.node, ...hit.path].some((n) => n.attributes.live || n.attributes["container-live"]);
    const ok = !!hit && (!live || isLive);
    this.record(`${screen}: "${text}" is an object of its own${live ? " that announces its changes" : ""}`, ok, hit ? show(hit.node) + (live && !isLive ? " (not live)" : "") : "not found");
    if (!ok) this.keep();
  }

  // The entry named `input` refers to the error line `error` and is invalid.
  async tied(screen, input, error) {
    const tree = await this.tree(screen);
    const hit = this.find(tree, (n) => ["entry", "password text", "spin button", "text"].includes(n.role) && n.name === input && n.states.includes("focusable"));
    const by = hit?.node.relations?.["described-by"] ?? [];
    const ok = !!hit && by.some((t) => squash(t).includes(error)) && hit.node.states.includes("invalid-entry");
    const detail = !hit ? "no such entry" : `described by ${JSON.stringify(by)}, ${hit.node.states.includes("invalid-entry") ? "invalid" : "not invalid"}`;
    this.record(`${screen}: "${error}" is tied to ${input}`, ok, ok ? "" : detail);
    if (!ok) this.keep();
  }

  async untouched(screen) {
    const tree = await this.tree(screen);
    const invalid = [...nodes(tree)].filter(([n]) => n.states.includes("invalid-entry")).map(([n]) => show(n));
    this.record(`${screen}: no untouched field is invalid`, invalid.length === 0, invalid.join("; "));
    if (invalid.length) this.keep();
  }

  async said(check, text, { counted = true } = {}) {
    // Announcements come as events, some of them late under load: gather them a while.
    const said = [];
    let ok = false;
    for (const deadline = Date.now() + 5000; !ok && Date.now() < deadline; ) {
      await sleep(200);
      said.push(...(await this.bus.ask({ op: "said" })).said);
      ok = said.some((t) => squash(t).includes(text));
    }
    this.record(check, ok, ok ? "" : `announced: ${JSON.stringify(said.slice(-5))}`, { counted });
  }

  // After each key the bus's focused object is the page's focused element.
  async keys(screen, keys) {
    const wrong = [];
    for (const key of keys) {
      await this.press(key);
      await sleep(150);
      const page = await this.run(() => {
        const el = document.activeElement;
        if (!el || el === document.body) return null;
        const byIds = (ids) => ids.split(/\s+/).map((id) => document.getElementById(id)?.textContent ?? "").join(" ");
        const name =
          el.getAttribute("aria-label") ??
          (el.getAttribute("aria-labelledby") ? byIds(el.getAttribute("aria-labelledby")) : null) ??
          (el.labels?.[0]?.textContent || null) ??
          el.textContent;
        return { name: name.replace(/\s+/g, " ").trim(), tag: el.tagName.toLowerCase(), type: el.getAttribute("type") ?? "" };
      });
      const pageName = page?.name.replace(/\*$/, "").trim();
      let focused = null;
      // The focus event reaches the bus a moment after the page moved the focus: up to
      // seconds later in the sanitizer build on a loaded machine.
      for (const deadline = Date.now() + 8000; Date.now() < deadline; await sleep(100)) {
        ({ focused } = await this.bus.ask({ op: "focused", pid: this.app.pid }));
        if (focused && (squash(focused.name) === pageName || (squash(focused.name) && pageName?.startsWith(squash(focused.name))))) break;
      }
      const busName = squash(focused?.name);
      if (!page) wrong.push(`${key}: the page's focus fell to the body`);
      else if (!focused) wrong.push(`${key}: no focused object for ${page.tag} "${pageName}"`);
      else if (busName !== pageName && !(busName && pageName.startsWith(busName))) wrong.push(`${key}: the bus has ${show(focused)}, the page ${page.tag} "${pageName}"`);
    }
    this.record(`${screen}: after each of ${keys.length} keys the focused object is the page's`, wrong.length === 0, wrong.slice(0, 4).join("; "));
  }
}

async function signIn(c, workspace) {
  await c.run((w) => [...document.querySelectorAll("button")].find((b) => b.textContent.trim().startsWith(w))?.click(), workspace);
  await c.waitFor((w) => document.querySelector("h1")?.textContent === w, 10_000, workspace);
  await c.setValue('input[type="password"]', kPassword);
  await c.run(() => document.querySelector('input[type="password"]').form.requestSubmit());
}

async function screens(c, { full }) {
  // Sign-in: untouched, then a wrong password.
  await c.waitFor(() => !!document.querySelector('input[type="password"]'), 20_000);
  await c.run(() => [...document.querySelectorAll("button")].find((b) => b.textContent.trim().startsWith("Acme Studio"))?.click());
  await c.waitFor(() => document.querySelector("h1")?.textContent === "Acme Studio");
  await c.named("sign-in");
  await c.untouched("sign-in");
  await c.setValue('input[type="password"]', "wrong password!!");
  await c.run(() => document.querySelector('input[type="password"]').form.requestSubmit());
  await c.waitFor(() => !!document.querySelector('[role="alert"]'), 20_000);
  const loginError = await c.run(() => document.querySelector('[role="alert"]').textContent);
  await c.tied("sign-in", "Password", loginError);
  if (full) {
    await c.click("button", "Create another workspace");
    await c.waitFor(() => document.querySelector("h1")?.textContent === "Create another workspace");
    await c.untouched("create workspace");
    await c.click("button", "Back");
    await c.waitFor(() => !!document.querySelector('input[type="password"]'));
  }
  await signIn(c, "Acme Studio");
  await c.waitFor(() => !!document.querySelector("nav") && !!document.querySelector("main h1"), 20_000);
  await c.named("dashboard");

  // Clients: the counts, the selection, the pager, a search's count.
  await c.page("Clients");
  await c.waitFor(() => !!document.querySelector('table[aria-label="Clients"] tbody tr'), 20_000);
  await c.present("client list", "60 total", { live: true });
  await c.present("client list", "1–50 of 60", { live: true });
  await c.run(() => document.querySelector('table[aria-label="Clients"] tbody input[type="checkbox"]').click());
  await c.waitFor(() => document.body.innerText.includes("1 selected"));
  await c.present("client list", "1 selected", { live: true });
  await c.named("client list");
  await c.run(() => document.querySelector('table[aria-label="Clients"] tbody input[type="checkbox"]').click());
  await c.bus.ask({ op: "said" });
  await c.setValue('#client-search', "Client 0");
  await c.waitFor(() => document.body.innerText.includes("9 of 60"));
  await c.said('client list: a search\'s count "9 of 60" is announced', "9 of 60");
  await c.setValue('#client-search', "");
  await c.waitFor(() => document.body.innerText.includes("60 total"));
  await c.run(() => document.querySelector('#client-search').focus());
  await c.keys("client list", ["Tab", "Tab", "Tab", "Tab", "shift+Tab", "shift+Tab", "Tab", "Tab", "Tab"]);

  // The client dialog of a client without a birthday: the empty date field, an error.
  await c.run(() => document.querySelector('button[aria-label="Open Anna Bērziņa"]').click());
  await c.waitFor(() => !!document.querySelector('[role="dialog"] #field-f3'));
  await c.named("client dialog");
  const dialogTree = await c.tree("client dialog");
  await emptyDate(c, dialogTree);
  await c.setValue("#field-f1", "");
  await c.click('[role="dialog"] button', "Save changes");
  await c.waitFor(() => !!document.querySelector('[role="dialog"] [role="alert"]'));
  await c.tied("client dialog", "Name", "Name is required.");
  await c.run(() => document.querySelector("#field-f2").focus());
  await c.keys("client dialog", ["Tab", "shift+Tab", "shift+Tab"]);
  // The native confirmation is named by its title.
  await c.run(() => {
    [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.trim() === "Delete").click();
  });
  await nativeDialog(c, "Delete client");
  await c.click('[role="dialog"] button', "Cancel");
  await c.waitFor(() => !document.querySelector('[role="dialog"]'));

  // The visit-done dialog: the visit date emptied gives its error.
  await c.run(() => [...document.querySelectorAll('table[aria-label="Clients"] button')].find((b) => b.textContent.trim() === "Done")?.click());
  if (await c.run(() => !!document.querySelector('[role="dialog"] #visit-done-date'))) {
    await c.setValue("#visit-done-date", "");
    await c.click('[role="dialog"] button', "Mark as done");
    await c.waitFor(() => !!document.querySelector('[role="dialog"] [role="alert"]'));
    for (const part of ["month", "day", "year"]) await c.tied("visit done", `Visit date ${part}`, "Enter the visit date.");
    await c.press("Escape");
    await c.waitFor(() => !document.querySelector('[role="dialog"]'));
  } else {
    c.record('visit done: the list has a "Done" button', false);
  }

  // Calendar: month, week and day; each visit a named button in its named day.
  await c.page("Calendar");
  await c.waitFor(() => !!document.querySelector(".fc-event"), 20_000);
  await calendarView(c, "month");
  await c.run(() => document.querySelector(".fc-timeGridDay-button").focus());
  await c.keys("calendar", ["Tab", "Tab", "Tab", "Tab", "Tab", "shift+Tab"]);
  if (full) {
    await c.click(".fc-timeGridWeek-button");
    await c.waitFor(() => !!document.querySelector(".fc-timegrid .fc-event"), 10_000);
    await calendarView(c, "week");
    await c.click(".fc-timeGridDay-button");
    await c.waitFor(() => !!document.querySelector(".fc-timegrid .fc-event"), 10_000);
    await calendarView(c, "day");
  }

  // Settings: the periods editor's errors, one after another; a password mismatch.
  await c.page("Settings");
  await c.untouched("settings");
  await c.named("settings");
  await c.bus.ask({ op: "said" });
  await c.setValue('input[aria-label="New period amount"]', "0");
  await c.click("button", "Add period");
  await c.waitFor(() => !!document.querySelector('[role="alert"]'));
  const first = await c.run(() => document.querySelector('[role="alert"]').textContent);
  await c.said("settings: the periods editor's error is announced", first);
  await c.tied("settings", "New period amount", first);
  await c.setValue('input[aria-label="New period amount"]', "1");
  await c.setValue('select[aria-label="New period unit"]', "years");
  await c.click("button", "Add period");
  await c.waitFor((t) => document.querySelector('[role="alert"]') && document.querySelector('[role="alert"]').textContent !== t, 5000, first);
  const second = await c.run(() => document.querySelector('[role="alert"]').textContent);
  if (second === first) c.record("settings: a second error differs from the first", false, second);
  await c.said(`settings: a second, different error is announced ("${second}")`, second);
  if (full) {
    await c.run(() => {
      const form = [...document.querySelectorAll("form")].find((f) => f.textContent.includes("Current password"));
      const [cur, next, confirm] = form.querySelectorAll("input");
      const set = (el, v) => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, v);
        el.dispatchEvent(new Event("input", { bubbles: true }));
      };
      set(cur, "whatever it was");
      set(next, "a new password 1");
      set(confirm, "a new password 2");
      form.requestSubmit();
    });
    await c.waitFor(() => document.body.innerText.includes("The new passwords don't match."));
    await c.tied("settings", "Confirm new password", "The new passwords don't match.");
  }

  // Help: "Copied" after Copy.
  await c.page("Help");
  await c.bus.ask({ op: "said" });
  await c.waitFor(() => [...document.querySelectorAll("main button")].some((b) => b.textContent.trim() === "Copy"), 10_000);
  await c.bus.ask({ op: "said" });
  await c.run(() => [...document.querySelectorAll("main button")].find((b) => b.textContent.trim() === "Copy").click());
  await c.waitFor(() => [...document.querySelectorAll("main button")].some((b) => b.textContent.trim() === "Copied"), 5000);
  await c.said('help: "Copied" is announced', "Copied");

  // The CSV import of the workspace not set up.
  if (!full) return;
  await c.click("nav button", "Lock");
  await c.waitFor(() => !!document.querySelector('input[type="password"]'), 20_000);
  await signIn(c, "Birch Salon");
  await c.waitFor(() => [...document.querySelectorAll("button")].some((b) => /CSV/.test(b.textContent)), 20_000);
  await c.run(() => [...document.querySelectorAll("button")].find((b) => /CSV/.test(b.textContent)).click());
  await c.waitFor(() => !!document.querySelector('input[aria-label="CSV file"]'));
  await c.present("CSV import", "Drop a CSV file here, or");
  await c.named("CSV import");
  const input = await c.app.cmd("POST", "/element", { using: "css selector", value: 'input[aria-label="CSV file"]' });
  await c.app.cmd("POST", `/element/${input[kElement]}/value`, { text: c.csvPath });
  await c.waitFor(() => document.body.innerText.includes("Check the columns"), 20_000);
  await c.run(() => {
    const type = document.querySelector('select[aria-label="Type of Visits"]');
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(type, "number");
    type.dispatchEvent(new Event("change", { bubbles: true }));
  });
  await c.waitFor(() => document.body.innerText.includes("can't be read as"));
  const tree = await c.tree("CSV review");
  const counts = await c.run(() => [...document.querySelectorAll("span, p")].find((e) => /^\d+ fields, \d+ clients$/.test(e.textContent.trim()))?.textContent.trim());
  await c.present("CSV review", counts ?? "N fields, N clients", { live: true, tree });
  const warning = await c.run(() => [...document.querySelectorAll("p")].find((p) => p.textContent.includes("can't be read as"))?.textContent.replace(/\s+/g, " ").trim());
  await c.present("CSV review", warning, { live: true, tree });
  await c.named("CSV review");
}

// An empty date field: announced as empty, each of its parts an entry named by
// the field's label ("Birthday month") whose text is empty.
async function emptyDate(c, tree) {
  const parts = [...nodes(tree)].map(([n]) => n).filter((n) => n.role === "entry" && n.name.startsWith("Birthday "));
  const names = parts.map((p) => p.name).join(", ");
  c.record(
    "client dialog: an empty date field is announced as empty, its parts named by its label",
    names === "Birthday month, Birthday day, Birthday year" && parts.every((p) => p.text === ""),
    parts.map((p) => `entry "${p.name}" text "${p.text}"`).join(", "),
  );
}

async function calendarView(c, view) {
  const expected = await c.run(() =>
    [...document.querySelectorAll(".fc-event")].filter((e) => e.getClientRects().length && getComputedStyle(e.parentElement).visibility !== "hidden").map((e) => ({
      title: e.querySelector(".fc-event-title")?.textContent ?? "",
      day: e.closest("[data-date]")?.getAttribute("data-date")?.slice(0, 10) ?? "",
    })),
  );
  const tree = await c.tree(`calendar ${view}`);
  const buttons = [...nodes(tree)].filter(([n, path]) => n.role === "push button" && path.some((p) => /\b\d{4}$/.test(p.name)));
  const missing = expected.filter((e) => !buttons.some(([n, path]) => n.name.startsWith(e.title) && n.states.includes("focusable") && path.some((p) => /\d{4}$/.test(p.name))));
  c.record(`calendar ${view}: each of ${expected.length} visits is a named, focusable button in its named day`, expected.length > 0 && missing.length === 0, missing.slice(0, 4).map((m) => `${m.title} on ${m.day}`).join("; "));
  const anna = buttons.find(([n]) => n.name.startsWith("Anna Bērziņa"));
  if (expected.some((e) => e.title === "Anna Bērziņa"))
    c.record(`calendar ${view}: the overdue visit reads "Anna Bērziņa, 09:30 AM, overdue"`, anna?.[0].name === "Anna Bērziņa, 09:30 AM, overdue", anna ? anna[0].name : "not found");
  const day = new Intl.DateTimeFormat("en-US", { weekday: "long", month: "long", day: "numeric", year: "numeric" }).format(new Date());
  const group = c.find(tree, (n) => n.name.endsWith(day) && [...nodes(n)].some(([k]) => k.role === "push button"));
  c.record(`calendar ${view}: today's visits are reached by the day's name "${day}"`, !!group, group ? "" : "no group of that name holds a visit");
  if (missing.length || !anna || !group) c.keep();
}

async function nativeDialog(c, title) {
  let windows = [];
  for (let i = 0; i < 60; i++) {
    windows = (await c.bus.ask({ op: "dialogs", pid: c.app.pid })).windows ?? [];
    if (windows.some((w) => /dialog|alert/.test(w.role))) break;
    await sleep(100);
  }
  const dialog = windows.find((w) => /dialog|alert/.test(w.role));
  c.record(`the native dialog "${title}" is named by its title`, dialog?.name === title, dialog ? `${dialog.role} "${dialog.name}"` : "no dialog on the bus");
  // Answered "No".
  await c.app.sendToWindow(title, ["key", "Escape"]).catch(() => {});
  await sleep(300);
}

async function run() {
  mkdirSync(outDir, { recursive: true });
  const { home, csvPath } = await makeWorkspaces();
  const bus = new Bus();
  await bus.ready;
  const app = await App.launch(home);
  const c = new Check(app, bus, csvPath);
  try {
    for (const theme of ["light", "dark"]) {
      c.theme = theme;
      await app.open();
      await app.waitFor(() => !!document.querySelector('input[type="password"]'), 20_000);
      if (theme === "dark") {
        await app.run(() => localStorage.setItem("tovarelle.theme", "dark"));
        await app.open();
        await app.waitFor(() => document.documentElement.classList.contains("dark") && !!document.querySelector('input[type="password"]'), 20_000);
      }
      await app.cmd("POST", "/window/rect", { width: 1280, height: 820 });
      // Dark goes over the screens that differ by theme only in their look.
      await screens(c, { full: theme === "light" });
      if (theme === "light") await app.channel("cmd/lock", JSON.stringify({ auto: false }));
    }
  } catch (e) {
    c.record("the screens could be gone through", false, String(e.stack ?? e));
    c.keep();
    await app.screenshot(join(outDir, `${c.theme}-stopped-here.png`)).catch(() => {});
  } finally {
    bus.close();
    await app.close();
  }
  return c.results;
}

const started = Date.now();
const results = await run();
const failed = results.filter((r) => !r.ok);
const seconds = ((Date.now() - started) / 1000).toFixed(0);
console.log(`# the accessibility bus: ${results.length - failed.length} of ${results.length} checks hold (${seconds} s)`);
if (failed.length) {
  console.log(`✗ FAIL  the window on the accessibility bus: ${failed.length} checks fail`);
  process.exitCode = 1;
} else {
  console.log("✓ pass  the window on the accessibility bus, light and dark");
}
