// The window benchmark: the real program under Xvfb, driven through WebKitWebDriver, on
// a generated workspace, each figure beside its floor measured in the same run with the
// repetitions of the two interleaved. Prints one table (Markdown) on standard output;
// progress and details go to standard error. Run by bench/window.sh, which builds what
// it needs and provides the display.
//
//   node bench/window.mjs [--smoke] [--clients N]
//
// --smoke: a few hundred clients and one or two repetitions of each, to show that every
// step still runs; its figures mean nothing and none is judged.
// --clients N: a workspace of N clients (20,000 without it), with 5 visits and 0.75
// planned visits per client, the same shares as the default.
import { execFileSync, spawn } from "node:child_process";
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { cpus, loadavg } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const buildDir = path.resolve(root, process.env.BUILD_DIR ?? "build");
process.env.TOVARELLE_BIN ??= path.join(buildDir, "tovarelle");
const { makeHome, START_PAGE } = await import(path.join(root, "tests/shell/harness.mjs"));

const smoke = process.argv.includes("--smoke");
const kProgram = process.env.TOVARELLE_BIN;
const kBare = path.join(buildDir, "bench", "bare_window");
const kFloor = path.join(buildDir, "bench", "tovarelle_window_floor");
const kPipe = path.join(buildDir, "tovarelle-pipe");

// The workspace's size: N clients, 5 visits each, three in four with a planned one.
function sizeOf(clients) {
  return { clients, visits: clients * 5, planned: Math.round(clients * 0.75) };
}
function clientsArg() {
  const at = process.argv.indexOf("--clients");
  if (at < 0) return undefined;
  const n = Number(process.argv[at + 1]);
  if (!Number.isInteger(n) || n < 1) throw new Error("--clients takes a whole number of clients, at least 1");
  return n;
}
const size = sizeOf(clientsArg() ?? (smoke ? 300 : 20_000));
const reps = smoke
  ? { start: 1, list: 2, import: 1, months: 2, loads: 2, csv: 1, phrases: ["cli"] }
  : { start: 5, list: 11, import: 5, months: 10, loads: 20, csv: 3, phrases: ["client 1", "lindq", "example.com 12", "zzq"] };
const kCsvBytes = smoke ? 40_000 : 21_000_000;
const kElement = "element-6066-11e4-a52e-4f735466cecf";

const log = (...a) => console.error("#", ...a);

// --- processes -------------------------------------------------------------------------

function children(pid) {
  const out = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      const fields = stat.slice(close + 2).split(" ");
      if (Number(fields[1]) === pid) out.push({ pid: Number(entry), comm: stat.slice(stat.indexOf("(") + 1, close) });
    } catch {}
  }
  return out;
}

function rssMiB(pid) {
  try {
    const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
    return m ? Number(m[1]) / 1024 : 0;
  } catch {
    return 0;
  }
}

const kTick = 100; // USER_HZ
function cpuSeconds(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return (Number(f[11]) + Number(f[12])) / kTick; // utime, stime
  } catch {
    return 0;
  }
}

// One window process started by its own WebKitWebDriver.
class Window {
  static async launch({ binary, home, strategy = "normal" }) {
    const w = new Window();
    w.home = home;
    const { createServer } = await import("node:net");
    w.port = await new Promise((resolve, reject) => {
      const s = createServer();
      s.once("error", reject);
      s.listen(0, "127.0.0.1", () => {
        const { port } = s.address();
        s.close(() => resolve(port));
      });
    });
    w.driver = spawn("WebKitWebDriver", [`--port=${w.port}`], { env: home.env, stdio: ["ignore", "ignore", "pipe"] });
    w.driverLog = "";
    w.driver.stderr.on("data", (d) => (w.driverLog += d));
    try {
      await w.begin(binary, strategy);
    } catch (e) {
      // Nothing of a window that did not come up is left behind for the next try.
      try {
        if (w.pid) process.kill(w.pid, "SIGKILL");
      } catch {}
      w.driver.kill("SIGKILL");
      throw new Error(`${e.message ?? e}${w.driverLog ? `; the driver said: ${w.driverLog.trim().slice(-500)}` : ""}`, { cause: e });
    }
    return w;
  }

  async begin(binary, strategy) {
    const w = this;
    for (const deadline = Date.now() + 15_000; ; ) {
      try {
        if ((await w.raw("GET", "/status")).value?.ready) break;
      } catch {}
      if (Date.now() > deadline) throw new Error(`WebKitWebDriver did not start: ${w.driverLog}`);
      await sleep(20);
    }
    w.spawnedAt = Date.now();
    const session = await w.raw("POST", "/session", {
      capabilities: {
        alwaysMatch: { pageLoadStrategy: strategy, "webkitgtk:browserOptions": { binary, args: [] } },
      },
    });
    if (!session.value?.sessionId) throw new Error(`no session: ${JSON.stringify(session)}`);
    w.sessionAt = Date.now();
    w.session = session.value.sessionId;
    const name = path.basename(binary).slice(0, 15);
    w.pid = children(w.driver.pid).find((c) => c.comm === name)?.pid;
    if (!w.pid) throw new Error(`no ${name} process under the driver`);
    await w.cmd("POST", "/timeouts", { script: 120_000, pageLoad: 60_000 });
  }

  async raw(method, url, body) {
    const res = await fetch(`http://127.0.0.1:${this.port}${url}`, {
      method,
      headers: body ? { "content-type": "application/json" } : {},
      body: body ? JSON.stringify(body) : undefined,
    });
    return res.json();
  }

  async cmd(method, url, body) {
    const answer = await this.raw(method, `/session/${this.session}${url}`, body);
    if (answer.value && answer.value.error) throw new Error(`${method} ${url}: ${answer.value.error}: ${answer.value.message}`);
    return answer.value;
  }

  run(fn, ...args) {
    return this.cmd("POST", "/execute/sync", { script: `return (${fn}).apply(null, arguments);`, args });
  }

  async waitFor(fn, timeoutMs, ...args) {
    for (const deadline = Date.now() + timeoutMs; ; ) {
      const value = await this.run(fn, ...args);
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${fn}`);
      await sleep(10);
    }
  }

  // The web process: the one WebKitWebProcess under the program.
  webPid() {
    return children(this.pid).find((c) => c.comm.startsWith("WebKitWebProces"))?.pid;
  }

  memory() {
    const program = rssMiB(this.pid);
    const web = rssMiB(this.webPid());
    return { program, web, total: program + web };
  }

  async close() {
    try {
      await this.raw("DELETE", `/session/${this.session}`);
    } catch {}
    for (let i = 0; i < 300 && this.pid && existsSync(`/proc/${this.pid}`); i++) await sleep(50);
    this.driver.kill();
    await new Promise((r) => (this.driver.exitCode !== null ? r() : this.driver.once("exit", r)));
  }
}

// The helper that made the workspace and serves the bare floors on its file.
class Floor {
  constructor(home, rowsFile) {
    const data = path.join(home.data, "com.tovarelle.desktop");
    this.proc = spawn(
      kFloor,
      [
        `--data-dir=${data}`,
        `--rows-file=${rowsFile}`,
        `--clients=${size.clients}`,
        `--visits=${size.visits}`,
        `--planned=${size.planned}`,
        `--planned-from=${new Date().toISOString().slice(0, 7)}`,
      ],
      { env: home.env, stdio: ["pipe", "pipe", "inherit"] },
    );
    this.lines = [];
    this.waiting = [];
    createInterface({ input: this.proc.stdout }).on("line", (line) => {
      const w = this.waiting.shift();
      if (w) w(JSON.parse(line));
      else this.lines.push(JSON.parse(line));
    });
    this.exited = new Promise((r) => this.proc.on("exit", r));
  }

  next() {
    if (this.lines.length) return Promise.resolve(this.lines.shift());
    return new Promise((resolve, reject) => {
      this.waiting.push(resolve);
      this.exited.then((code) => reject(new Error(`the floor helper ended (${code})`)));
    });
  }

  ask(request) {
    this.proc.stdin.write(request + "\n");
    return this.next();
  }

  async close() {
    this.proc.stdin.end();
    await this.exited;
  }
}

// --- in the page -----------------------------------------------------------------------

// Resolves after the next frame has been painted: the end of the task that follows the
// frame's animation callbacks.
const kPainted = `() => new Promise((resolve) => requestAnimationFrame(() => {
  const c = new MessageChannel();
  c.port1.onmessage = () => resolve(performance.timeOrigin + performance.now());
  c.port2.postMessage(0);
}))`;

// Clicks the page's enabled button of that label, once there is one.
const clickEnabledButton = (label) => {
  const b = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === label && !b.disabled);
  if (!b) return false;
  b.click();
  return true;
};

const clickNav = (label) => {
  const b = [...document.querySelectorAll("nav button")].find((b) => b.textContent.trim() === label);
  if (!b) return false;
  b.click();
  return true;
};

// Sets the search box's text as typing would (React reads the input event).
const setSearch = (text) => {
  const input = document.querySelector('input[aria-label="Search clients"]');
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, text);
  input.dispatchEvent(new Event("input", { bubbles: true }));
  input.focus();
};

// Installs window.__benchPainted in the page: kPainted, callable by the page's own code.
const installPainted = (w) => w.run(`function () { window.__benchPainted = ${kPainted}; }`);

const bodyHas = (text) => document.body.innerText.includes(text);

async function signIn(w, password, then = () => !!document.querySelector("nav")) {
  await w.run((password) => {
    const input = document.querySelector('input[type="password"]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, password);
    input.dispatchEvent(new Event("input", { bubbles: true }));
    input.form.requestSubmit();
  }, password);
  await w.waitFor(then, 60_000);
}

async function showClients(w) {
  await w.waitFor(clickNav, 10_000, "Clients");
  await w.waitFor(bodyHas, 60_000, `${size.clients} total`);
}

// --- statistics ------------------------------------------------------------------------

function quantile(values, q) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
}
const median = (v) => quantile(v, 0.5);
const ms = (v) => (v >= 1000 ? `${(v / 1000).toFixed(2)} s` : `${Math.round(v)} ms`);
const mib = (v) => (v >= 1024 ? `${(v / 1024).toFixed(2)} GiB` : `${Math.round(v)} MiB`);
const ratio = (a, b) => (b > 0 ? `${(a / b).toFixed(2)}×` : "–");
const verdict = (ok) => (smoke ? "" : ok ? "met" : "missed");

// --- the measurements ------------------------------------------------------------------

// What was tried again, for the table: a repetition whose driver or window failed is
// retried once; a second failure ends the run with both causes.
const retried = [];
async function retryOnce(what, fn) {
  try {
    return await fn();
  } catch (e) {
    log(`${what} failed, retried once: ${e.message ?? e}`);
    retried.push(`${what} (${String(e.message ?? e).split("\n")[0].slice(0, 120)})`);
    try {
      return await fn();
    } catch (again) {
      throw new Error(`${what} failed twice: ${e.message ?? e}; then ${again.message ?? again}`);
    }
  }
}

// Start to the painted first screen, for the program (its sign-in screen) and the bare
// window (its static page), launched alternately. The clock starts when the driver is
// asked for a session, which starts the binary; both go through the same driver steps.
async function startOnce(binary, home, url, ready) {
  const w = await Window.launch({ binary, home, strategy: "none" });
  try {
    return await firstScreen(w, binary, url, ready);
  } catch (e) {
    await w.close();
    throw e;
  }
}
async function firstScreen(w, binary, url, ready) {
  await w.cmd("POST", "/url", { url });
  for (const deadline = Date.now() + 60_000; ; ) {
    const at = await w
      .cmd("POST", "/execute/async", {
        script: `const done = arguments[arguments.length - 1];
          if (location.href !== ${JSON.stringify(url)} || !document.querySelector(${JSON.stringify(ready)})) done(0);
          else (${kPainted})().then(done);`,
        args: [],
      })
      .catch(() => 0);
    if (at) return { w, ms: at - w.spawnedAt, page: at - (await w.run(() => performance.timeOrigin)) };
    if (Date.now() > deadline) throw new Error(`${binary}: the first screen did not appear`);
    await sleep(5);
  }
}

async function measureStart(home, bareHome) {
  const ours = [];
  const bare = [];
  let kept = null;
  for (let i = 0; i < reps.start; i++) {
    const b = await retryOnce(`start ${i + 1}, the bare window`, () =>
      startOnce(kBare, bareHome, "bare://page/index.html", 'input[type="password"]'),
    );
    bare.push(b);
    await b.w.close();
    const o = await retryOnce(`start ${i + 1}, the program`, () => startOnce(kProgram, home, START_PAGE, 'input[type="password"]'));
    ours.push(o);
    if (i === reps.start - 1) kept = o.w;
    else await o.w.close();
    log(`start ${i + 1}: ours ${ms(o.ms)} (page ${ms(o.page)}), bare ${ms(b.ms)} (page ${ms(b.page)})`);
  }
  return { ours: ours.map((o) => o.ms), bare: bare.map((b) => b.ms), oursPage: ours.map((o) => o.page), barePage: bare.map((b) => b.page), window: kept };
}

async function settle(w, seconds = 1) {
  await sleep(seconds * 1000);
  await w.cmd("POST", "/execute/async", { script: `(${kPainted})().then(arguments[0]);`, args: [] });
}

// list_clients called by the page, from the call to the parsed list in the page's hands.
// Beside it, what no transport can save: JSON.parse of the same text in the page.
async function measureList(w, floor) {
  const ours = [];
  const bare = [];
  const parse = [];
  let bytes = 0;
  for (let i = 0; i < reps.list; i++) {
    const r = await w.run(async () => {
      const t = performance.now();
      const list = await window.__TOVARELLE__.invoke("list_clients", {});
      if (!Array.isArray(list)) throw new Error("no list");
      const ms = performance.now() - t;
      const text = JSON.stringify(list);
      const p = performance.now();
      JSON.parse(text);
      return { ms, parse: performance.now() - p };
    });
    ours.push(r.ms);
    parse.push(r.parse);
    const f = await floor.ask("list");
    bare.push(f.ms);
    bytes = f.bytes;
  }
  return { ours, bare, parse, bytes };
}

// import_clients called by the page with the import's rows, from the call to its answer;
// the floor inserts the same rows through the same disk. Each import is taken out again.
async function measureImport(w, floor, rowsFile) {
  const rowsText = readFileSync(rowsFile, "utf8");
  await w.run((text) => {
    window.__benchRows = JSON.parse(text);
  }, rowsText);
  const ours = [];
  const bare = [];
  const stringify = [];
  for (let i = 0; i < reps.import; i++) {
    const before = (await floor.ask("max-id")).id;
    const r = await w.run(async () => {
      const s = performance.now();
      JSON.stringify({ rows: window.__benchRows });
      const stringify = performance.now() - s;
      const t = performance.now();
      const answer = await window.__TOVARELLE__.invoke("import_clients", { rows: window.__benchRows });
      return { ms: performance.now() - t, stringify, imported: answer.imported };
    });
    if (r.imported !== size.clients) throw new Error(`the page's import stored ${r.imported} clients`);
    ours.push(r.ms);
    stringify.push(r.stringify);
    await floor.ask(`remove-after ${before}`);
    bare.push((await floor.ask("import")).ms);
  }
  await w.run(() => delete window.__benchRows);
  return { ours, bare, stringify };
}

// Keystrokes in the client search, from each key's event to the frame painted after it.
async function measureSearch(w) {
  await w.run(() => {
    window.__keystrokes = [];
    window.addEventListener(
      "keydown",
      (e) => {
        const start = e.timeStamp;
        requestAnimationFrame(() => {
          const c = new MessageChannel();
          c.port1.onmessage = () => window.__keystrokes.push(performance.now() - start);
          c.port2.postMessage(0);
        });
      },
      { capture: true },
    );
  });
  const times = [];
  for (const phrase of reps.phrases) {
    await w.run(setSearch, "");
    await w.waitFor(bodyHas, 30_000, `${size.clients} total`);
    await w.run(() => (window.__keystrokes = []));
    for (const ch of phrase) {
      await w.cmd("POST", "/actions", {
        actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: ch }, { type: "keyUp", value: ch }] }],
      });
      await sleep(150); // about the pace of quick typing
    }
    await sleep(300);
    times.push(...(await w.run(() => window.__keystrokes)));
  }
  await w.run(setSearch, "");
  return times;
}

// One step of the calendar (its "next" button) to the painted month with its events.
async function nextMonth(w) {
  return w.cmd("POST", "/execute/async", {
    script: `const done = arguments[arguments.length - 1];
      const title = () => document.querySelector(".fc-toolbar-title")?.textContent;
      const before = title();
      const t = performance.now();
      document.querySelector(".fc-next-button").click();
      const check = () => {
        const shown = document.querySelectorAll(".fc-daygrid-event, .fc-timegrid-event, .fc-more-link").length;
        if (title() !== before && (shown > 0 || performance.now() - t > 30000)) {
          const c = new MessageChannel();
          c.port1.onmessage = () => done({ ms: performance.now() - t, elements: document.querySelectorAll(".fc-event").length, shown });
          c.port2.postMessage(0);
        } else requestAnimationFrame(check);
      };
      requestAnimationFrame(check);`,
    args: [],
  });
}

async function showCalendar(w) {
  await w.waitFor(clickNav, 10_000, "Calendar");
  await w.waitFor(() => !!document.querySelector(".fc-next-button") && document.querySelectorAll(".fc-event, .fc-more-link").length > 0, 60_000);
}

// The web process's CPU time in the `seconds` after a page with a scroll area appeared.
async function idleCpu(w, seconds) {
  const pid = w.webPid();
  const before = cpuSeconds(pid);
  await sleep(seconds * 1000);
  return cpuSeconds(pid) - before;
}

// A CSV export of about `bytes` bytes: ten columns of the bench's kind of client.
function csvText(bytes) {
  const lines = ["Name,Notes,Phone,Email,Visits,Since,VIP,Status,Last visit,Next visit"];
  let total = lines[0].length + 1;
  const two = (n) => String(n).padStart(2, "0");
  for (let n = 1; total < bytes; n++) {
    const line = [
      `Client ${String(n).padStart(6, "0")} Lindqvist`,
      `"Prefers mornings; allergic to nothing known. Card ${(n * 7919) % 100_000}."`,
      `+370 6${String((n * 104_729) % 10_000_000).padStart(7, "0")}`,
      `client${n}@example.com`,
      `${n % 40}.5`,
      `${2000 + (n % 24)}-${two((n % 12) + 1)}-${two((n % 28) + 1)}`,
      n % 3 ? "no" : "yes",
      ["Active", "Paused", "Former"][n % 3],
      `${two((n % 28) + 1)}.${two((n % 12) + 1)}.2024`,
      n % 2 ? "" : `2027-${two((n % 12) + 1)}-${two((n % 28) + 1)} 10:30`,
    ].join(",");
    lines.push(line);
    total += line.length + 1;
  }
  return lines.join("\n") + "\n";
}

// A chosen CSV file to its painted review ("Check the columns"), from the input's change
// event; the floor: the same file read as text and split into lines and cells, in the
// same page, from its own input's change event to the painted frame after.
async function measureCsv(csvHome, csvPath, password) {
  const w = await retryOnce("the CSV window's start", () => Window.launch({ binary: kProgram, home: csvHome }));
  try {
    await w.cmd("POST", "/url", { url: START_PAGE });
    await w.waitFor(() => !!document.querySelector('input[type="password"]'), 60_000);
    await signIn(w, password, () => document.body.innerText.includes("Let's set up your workspace"));
    await installPainted(w);
    const ours = [];
    const bare = [];
    for (let i = 0; i < reps.csv; i++) {
      await w.waitFor(
        () => {
          const b = [...document.querySelectorAll("button")].find((b) => b.textContent.trim().startsWith("Import from CSV"));
          if (b) b.click();
          return !!document.querySelector('input[aria-label="CSV file"]');
        },
        10_000,
      );
      await w.run(() => {
        window.__csv = null;
        document.addEventListener(
          "change",
          (e) => {
            const start = e.timeStamp;
            const seen = () => {
              if (document.body.innerText.includes("Check the columns")) window.__benchPainted().then(() => (window.__csv = performance.now() - start));
              else requestAnimationFrame(seen);
            };
            requestAnimationFrame(seen);
          },
          { capture: true, once: true },
        );
      });
      const input = await w.cmd("POST", "/element", { using: "css selector", value: 'input[aria-label="CSV file"]' });
      await w.cmd("POST", `/element/${input[kElement]}/value`, { text: csvPath });
      ours.push(await w.waitFor(() => window.__csv, 120_000));

      await w.run(() => {
        window.__split = null;
        const input = document.createElement("input");
        input.type = "file";
        input.id = "bench-split";
        input.addEventListener("change", async (e) => {
          const start = e.timeStamp;
          const text = await input.files[0].text();
          const cells = text.split("\n").map((line) => line.split(","));
          await window.__benchPainted();
          window.__split = performance.now() - start;
          window.__splitRows = cells.length;
          input.remove();
        });
        document.body.append(input);
      });
      const split = await w.cmd("POST", "/element", { using: "css selector", value: "#bench-split" });
      await w.cmd("POST", `/element/${split[kElement]}/value`, { text: csvPath });
      bare.push(await w.waitFor(() => window.__split, 120_000));
      log(`csv ${i + 1}: ours ${ms(ours.at(-1))}, split ${ms(bare.at(-1))}`);
      // Back to the upload step, and back to the wizard for the next repetition.
      await w.waitFor(clickEnabledButton, 10_000, "Back");
      await w.waitFor(() => !!document.querySelector('input[aria-label="CSV file"]'), 10_000);
      await w.waitFor(clickEnabledButton, 10_000, "Back");
    }
    return { ours, bare };
  } finally {
    await w.close();
  }
}

// --- the run ---------------------------------------------------------------------------

async function main() {
  for (const [what, file] of [
    ["the program", kProgram],
    ["tovarelle-pipe", kPipe],
    ["the floor helper", kFloor],
    ["the bare window", kBare],
  ])
    if (!existsSync(file)) throw new Error(`${what} is not built: ${file}`);
  const loadStart = loadavg();
  const home = makeHome();
  const bareHome = makeHome();
  const csvHome = makeHome();
  const rowsFile = path.join(home.root, "import-rows.json");
  const floor = new Floor(home, rowsFile);
  const rows = [];
  const details = [];
  let main = null;
  try {
    log(`generating ${size.clients} clients, ${size.visits} visits, ${size.planned} planned...`);
    const account = await floor.next();
    log(`generated in ${account.generatedSeconds.toFixed(1)} s`);

    const start = await measureStart(home, bareHome);
    main = start.window;
    await settle(main);
    const memSignIn = main.memory();

    await signIn(main, account.password);
    await showClients(main);
    const cpuList = await idleCpu(main, smoke ? 2 : 5);
    await settle(main);
    const memList = main.memory();
    log(`memory: sign-in ${mib(memSignIn.total)}, with the list ${mib(memList.total)}; web process CPU after the list ${cpuList.toFixed(2)} s`);

    // Repeated visits: a list load is list_clients through the bridge and the client
    // list shown anew; then the calendar's months. The memory after each.
    const series = [];
    for (let i = 0; i < reps.loads; i++) {
      await main.run(() => window.__TOVARELLE__.invoke("list_clients", {}).then((l) => l.length));
      await main.waitFor(clickNav, 10_000, "Dashboard");
      await showClients(main);
      series.push(main.memory());
    }
    await showCalendar(main);
    const memFirstMonth = main.memory();
    const monthSeries = [];
    for (let i = 0; i < reps.months; i++) {
      await nextMonth(main);
      monthSeries.push(main.memory());
    }
    await showClients(main);
    await settle(main, 2);
    const memAfter = main.memory();
    details.push(
      `memory (web process + program, MiB) after each list load: ${series.map((m) => Math.round(m.total)).join(" ")}`,
      `  web process alone: ${series.map((m) => Math.round(m.web)).join(" ")}; program alone: ${series.map((m) => Math.round(m.program)).join(" ")}`,
      `memory at the calendar's first month ${Math.round(memFirstMonth.total)}, after each month: ${monthSeries.map((m) => Math.round(m.total)).join(" ")}`,
      `  web process alone: ${monthSeries.map((m) => Math.round(m.web)).join(" ")}; program alone: ${monthSeries.map((m) => Math.round(m.program)).join(" ")}`,
    );

    const list = await measureList(main, floor);
    const imp = await measureImport(main, floor, rowsFile);
    const keys = await measureSearch(main);
    await showCalendar(main);
    const months = [];
    let elements = 0;
    let shown = 0;
    for (let i = 0; i < reps.months; i++) {
      const m = await nextMonth(main);
      months.push(m.ms);
      elements = Math.max(elements, m.elements);
      shown = Math.max(shown, m.shown);
    }
    await main.close();
    main = null;
    await floor.close();

    const pipe = await import(path.join(root, "web/e2e/pipe.mjs"));
    const p = new pipe.Pipe(kPipe, csvHome.root);
    await p.ok("create_account", { organisation: "Bench CSV", username: "csv", password: account.password });
    await p.close();
    const csvPath = path.join(csvHome.root, "export.csv");
    writeFileSync(csvPath, csvText(kCsvBytes));
    const csvMiB = kCsvBytes / 1e6;
    const csv = await measureCsv(csvHome, csvPath, account.password);

    const listMB = (list.bytes / 1e6).toFixed(1);
    // The floors with the page's own share: what no transport can save.
    const lo = median(list.ours), lb = median(list.bare), lp = median(list.parse);
    rows.push([
      `the client list arrives in the page (\`list_clients\`, ${listMB} MB)`,
      ms(lo),
      `bare SELECT + JSON ${ms(lb)}; + the page's JSON.parse ${ms(lp)} = ${ms(lb + lp)}`,
      ratio(lo, lb + lp),
      "≤ 1.3× the floor with the parse",
      verdict(lo <= 1.3 * (lb + lp)),
    ]);
    const io = median(imp.ours), ib = median(imp.bare), is = median(imp.stringify);
    rows.push([
      `import of ${size.clients.toLocaleString("en")} rows from the page`,
      ms(io),
      `bare INSERTs ${ms(ib)}; + the page's JSON.stringify ${ms(is)} = ${ms(ib + is)}`,
      ratio(io, ib + is),
      "≤ 1.5× the floor with the stringify",
      verdict(io <= 1.5 * (ib + is)),
    ]);
    const over = keys.filter((t) => t > 100).length / Math.max(keys.length, 1);
    const p90 = quantile(keys, 0.9);
    rows.push([
      "search keystroke to painted rows",
      `median ${ms(median(keys))}, p90 ${ms(p90)}, worst ${ms(Math.max(...keys))}; ${Math.round(over * 100)}% of ${keys.length} keys over 100 ms`,
      "–",
      "",
      "p90 ≤ 50 ms, no key over 100 ms",
      verdict(p90 <= 50 && over === 0),
    ]);
    const mo = median(months);
    rows.push([
      `calendar month with ${size.planned.toLocaleString("en")} planned visits`,
      `median ${ms(mo)}, worst ${ms(Math.max(...months))} (${elements} event elements, ${shown} shown)`,
      "–",
      "",
      "≤ 200 ms",
      verdict(mo <= 200),
    ]);
    const so = median(start.ours), sb = median(start.bare);
    rows.push(["start to the painted sign-in screen", ms(so), `bare WebKitGTK window ${ms(sb)}`, ratio(so, sb), "≤ 1.15× the bare window", verdict(so <= 1.15 * sb)]);
    const co = median(csv.ours), cb = median(csv.bare);
    rows.push([`a ${csvMiB.toFixed(csvMiB < 1 ? 2 : 0)} MB CSV file to the review`, ms(co), `plain split ${ms(cb)}`, ratio(co, cb), "≤ 2× the split", verdict(co <= 2 * cb)]);
    const bounded = memAfter.total <= Math.max(memList.total, memFirstMonth.total) * 1.1;
    rows.push([
      "resident memory (web process + program)",
      `${mib(memSignIn.total)} at sign-in → ${mib(memList.total)} with the list → ${mib(memAfter.total)} after ${reps.loads} list loads and ${reps.months} calendar months`,
      "–",
      "",
      "bounded",
      verdict(bounded),
    ]);
    rows.push(["repetitions retried once (a driver or window that failed)", retried.length ? retried.join("; ") : "none", "–", "", "", ""]);
    rows.push(["web process CPU after the client list appears", `${cpuList.toFixed(2)} s of CPU in ${smoke ? 2 : 5} s`, "–", "", "", ""]);
    details.push(
      `each repetition, ms: list ${list.ours.map(Math.round).join(" ")}; its floor ${list.bare.map(Math.round).join(" ")}, parse ${list.parse.map(Math.round).join(" ")}`,
      `  import ${imp.ours.map(Math.round).join(" ")}; its floor ${imp.bare.map(Math.round).join(" ")}, stringify ${imp.stringify.map(Math.round).join(" ")}`,
      `  search keys ${keys.map(Math.round).join(" ")}`,
      `start, page part (navigation to painted): ours ${ms(median(start.oursPage))}, bare ${ms(median(start.barePage))}`,
      `repetitions: list ${reps.list}, import ${reps.import}, start ${reps.start}, calendar months ${reps.months}, CSV ${reps.csv}; medians`,
    );
  } finally {
    if (main) await main.close();
    floor.proc.kill();
    for (const h of [home, bareHome, csvHome]) h.remove();
  }

  const loadEnd = loadavg();
  const gpu = existsSync("/dev/dri") ? "a GPU device (/dev/dri)" : "no GPU (no /dev/dri): software OpenGL";
  console.log(
    `window benchmark: ${size.clients} clients × 8 fields, ${size.visits} visits, ${size.planned} planned${smoke ? "  [smoke run: the figures mean nothing]" : ""}`,
  );
  console.log(`machine: ${cpus().length} cores, ${gpu}; load average ${loadStart.map((l) => l.toFixed(2)).join(" ")} at the start, ${loadEnd.map((l) => l.toFixed(2)).join(" ")} at the end`);
  console.log("");
  console.log("| what the user does | ours | floor in the same run | ratio | goal | |");
  console.log("|---|---|---|---|---|---|");
  for (const r of rows) console.log(`| ${r.join(" | ")} |`);
  console.log("");
  for (const d of details) console.log(d);
}

try {
  await main();
} catch (e) {
  console.error(`window bench: ${e.stack ?? e}`);
  process.exit(1);
}
