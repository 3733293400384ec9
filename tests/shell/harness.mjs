// Drives the real program through WebKitWebDriver: each App is one `tovarelle` process
// with its own data, configuration, cache and runtime directories, launched by its own
// driver. Needs a display (the test script runs these tests under Xvfb).
import { spawn, execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

export const BIN = path.resolve(process.env.TOVARELLE_BIN ?? "build/tovarelle");
export const OUT_DIR = path.resolve(process.env.TOVARELLE_TEST_OUT ?? "build/shell-tests");
export const START_PAGE = "tovarelle://app/index.html";
// Far more than a screenshot of the window takes, even on a loaded machine.
const kScreenshotMs = 20000;
// Learns how a program ended whose parent was killed (tests/shell/subreaper.cpp).
const SUBREAPER = path.join(path.dirname(BIN), "tovarelle_subreaper");

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A home of its own: the XDG directories the program, WebKit and GIO read. The URL
// opener's default https handler is a desktop entry that records each URL it is given
// in `opened-urls` (GIO's own default-handler lookup, nothing of the program's changed).
export function makeHome() {
  const root = mkdtempSync(path.join(tmpdir(), "tovarelle-shell-"));
  const dirs = {
    root,
    data: path.join(root, "data"),
    config: path.join(root, "config"),
    cache: path.join(root, "cache"),
    runtime: path.join(root, "runtime"),
    openedUrls: path.join(root, "opened-urls"),
  };
  for (const d of [dirs.data, dirs.config, dirs.cache, dirs.runtime]) mkdirSync(d, { recursive: true });
  chmodSync(dirs.runtime, 0o700);
  const recorder = path.join(root, "record-url.sh");
  writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${dirs.openedUrls}'\n`, { mode: 0o755 });
  mkdirSync(path.join(dirs.data, "applications"), { recursive: true });
  writeFileSync(
    path.join(dirs.data, "applications", "tovarelle-test-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${recorder} %u\n` +
      `MimeType=x-scheme-handler/https;x-scheme-handler/http;\nNoDisplay=true\n`,
  );
  writeFileSync(
    path.join(dirs.config, "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/https=tovarelle-test-browser.desktop\n" +
      "x-scheme-handler/http=tovarelle-test-browser.desktop\n",
  );
  dirs.env = {
    ...process.env,
    HOME: root,
    XDG_DATA_HOME: dirs.data,
    XDG_CONFIG_HOME: dirs.config,
    XDG_CACHE_HOME: dirs.cache,
    XDG_RUNTIME_DIR: dirs.runtime,
    LANG: "en_US.UTF-8",
    NO_COLOR: "1",
  };
  // WebKit's own helper processes may still be writing their caches for a moment after
  // the program ended; a home that can't be removed is left behind, not a failed test.
  dirs.remove = () => {
    try {
      rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    } catch (e) {
      console.log(`# left ${root}: ${e.message}`);
    }
  };
  return dirs;
}

// Defined in the page before each script the tests run there. The live page load's
// nonce, as a call of the page's bridge shows it on its way to the command channel.
const kPageHelpers = `window.__pageNonce ??= async () => {
  const fetch = window.fetch;
  let url;
  window.fetch = (input, init) => ((url ??= String(input)), fetch(input, init));
  try {
    await window.__TOVARELLE__.version();
  } finally {
    window.fetch = fetch;
  }
  return url.split("/")[3];
};`;

export class App {
  // `subreaper`: the driver runs under the subreaper, so that once the driver is killed
  // the program's own exit status can be had from `ended(pid)`. `cwd`: the working
  // directory the program is started in (the driver's; by default the test's).
  // `nofile`: the descriptor limit of the driver and so of the program and its web
  // process (by default the test's own).
  static async launch(home = makeHome(), { subreaper = false, cwd, nofile } = {}) {
    const app = new App(home, cwd);
    await app.#start(subreaper, nofile);
    return app;
  }

  constructor(home, cwd) {
    this.home = home;
    this.cwd = cwd;
  }

  async #start(subreaper, nofile) {
    this.port = await freePort();
    const driverArgs = ["WebKitWebDriver", `--port=${this.port}`];
    if (nofile) driverArgs.unshift("prlimit", `--nofile=${nofile}`);
    const options = { env: this.home.env, cwd: this.cwd };
    this.driver = subreaper
      ? spawn(SUBREAPER, driverArgs, { ...options, stdio: ["ignore", "pipe", "pipe"] })
      : spawn(driverArgs[0], driverArgs.slice(1), { ...options, stdio: ["ignore", "ignore", "pipe"] });
    this.driverPid = this.driver.pid;
    this.driverLog = "";
    this.driver.stderr.on("data", (d) => (this.driverLog += d));
    if (subreaper) {
      this.reaped = "";
      this.driver.stdout.on("data", (d) => (this.reaped += d));
      for (let i = 0; i < 200 && !/^\d+ started$/m.test(this.reaped); i++) await sleep(10);
      this.driverPid = Number(this.reaped.match(/^(\d+) started$/m)[1]);
    }
    const deadline = Date.now() + 15000;
    for (;;) {
      try {
        const status = await this.#raw("GET", "/status");
        if (status.value?.ready) break;
      } catch {}
      if (Date.now() > deadline) throw new Error(`WebKitWebDriver did not start: ${this.driverLog}`);
      await sleep(50);
    }
    const session = await this.#raw("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: BIN, args: [] } } },
    });
    if (!session.value?.sessionId) throw new Error(`no session: ${JSON.stringify(session)}`);
    this.session = session.value.sessionId;
    // The program the driver started for the session.
    this.pid = Number(execFileSync("pgrep", ["-P", String(this.driverPid), "-x", "tovarelle"], { encoding: "utf8" }).split("\n")[0]);
    await this.cmd("POST", "/timeouts", { script: 20000, pageLoad: 20000 });
  }

  async #raw(method, url, body, signal) {
    const res = await fetch(`http://127.0.0.1:${this.port}${url}`, {
      method,
      headers: body ? { "content-type": "application/json" } : {},
      body: body ? JSON.stringify(body) : undefined,
      signal,
    });
    return res.json();
  }

  // `timeoutMs`: how long to wait for the answer (by default as long as it takes).
  async cmd(method, url, body, { timeoutMs } = {}) {
    const signal = timeoutMs ? AbortSignal.timeout(timeoutMs) : undefined;
    const answer = await this.#raw(method, `/session/${this.session}${url}`, body, signal);
    if (answer.value && answer.value.error)
      throw new Error(`${method} ${url}: ${answer.value.error}: ${answer.value.message}`);
    return answer.value;
  }

  open(url = START_PAGE) {
    return this.cmd("POST", "/url", { url });
  }

  // Runs `fn` (a function, or its source) in the page with `args`; a returned promise is
  // awaited.
  run(fn, ...args) {
    return this.cmd("POST", "/execute/sync", {
      script: `${kPageHelpers}\nreturn (${fn}).apply(null, arguments);`,
      args,
    });
  }

  // Calls window.__TOVARELLE__[method](...args) and answers {ok} or {err}.
  bridge(method, ...args) {
    return this.run(
      (method, args) =>
        window.__TOVARELLE__[method](...args).then(
          (v) => ({ ok: v === undefined ? null : v }),
          (e) => ({ err: e }),
        ),
      method,
      args,
    );
  }

  // Sends `body` (a text) straight to the command channel at `route` ("cmd/<name>" or
  // "op/<name>"), as the page's bridge does, with the page load's nonce unless `nonce`
  // is given; answers {status, body} with the body parsed.
  channel(route, body, { nonce, method = "POST" } = {}) {
    return this.run(
      async (route, body, nonce, method) => {
        if (nonce === null) nonce = await window.__pageNonce();
        const r = await fetch(`ipc://localhost/${nonce}/${route}`, { method, body: method === "GET" ? undefined : body });
        return { status: r.status, body: await r.json() };
      },
      route,
      body,
      nonce ?? null,
      method,
    );
  }

  // The program's web process (WebKit's, that runs the page; below a sandbox, when there
  // is one), or 0.
  webProcess() {
    const parents = new Map();
    for (const entry of readdirSync("/proc")) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
        const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
        parents.set(Number(entry), { name, parent: Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]) });
      } catch {}
    }
    for (const [pid, { name }] of parents) {
      if (!name.startsWith("WebKitWebProces")) continue;
      for (let up = parents.get(pid)?.parent; up; up = parents.get(up)?.parent) if (up === this.pid) return pid;
    }
    return 0;
  }

  // Asks `fn` until it answers something true. A page that is navigating may unload under
  // an asking script (WebDriver answers "no such frame"); that counts as "not yet", as does
  // any error matching `tolerate`.
  async waitFor(fn, timeoutMs = 10000, ...args) {
    return this.waitForTolerating(/no such frame/, fn, timeoutMs, ...args);
  }

  async waitForTolerating(tolerate, fn, timeoutMs = 10000, ...args) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      let value;
      try {
        value = await this.run(fn, ...args);
      } catch (e) {
        if (!tolerate.test(e.message)) throw e;
      }
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${fn}`);
      await sleep(50);
    }
  }

  // How the process `pid` ended, once the subreaper has reaped it: {code, signal}.
  async ended(pid, timeoutMs = 30000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const m = this.reaped.match(new RegExp(`^${pid} (exit|signal) (\\d+)$`, "m"));
      if (m) return m[1] === "exit" ? { code: Number(m[2]), signal: null } : { code: null, signal: Number(m[2]) };
      if (Date.now() > deadline) throw new Error(`process ${pid} did not end`);
      await sleep(50);
    }
  }

  // Opens a native dialog from the page (window.__TOVARELLE__[method](...args)), waits
  // for the window titled `title`, sends it `keys` (xdotool's arguments after the window)
  // and answers what the page's promise settled with: {ok} or {err}.
  async answerDialog(method, args, title, keys = ["key", "Return"]) {
    await this.run(
      (method, args) => {
        window.__dialog = undefined;
        window.__TOVARELLE__[method](...args).then(
          (v) => (window.__dialog = { ok: v === undefined ? null : v }),
          (e) => (window.__dialog = { err: e }),
        );
      },
      method,
      args,
    );
    await this.sendToWindow(title, keys);
    return this.waitFor(() => window.__dialog);
  }

  // Sends `keys` to the newest visible window titled `title`, once it is shown.
  async sendToWindow(title, keys) {
    let ids = [];
    for (const deadline = Date.now() + 30_000; !(ids = windowsNamed(`^${title}$`)).length && Date.now() < deadline; ) await sleep(50);
    if (!ids.length) throw new Error(`the window "${title}" is not shown`);
    await sleep(300); // let it take its first focus
    execFileSync("xdotool", ["windowfocus", "--sync", ids.at(-1), ...keys]);
    return ids.at(-1);
  }

  // The web view's picture, saved as `file`. WebKit answers it after the page's next
  // paint. Drawing without compositing (as the program does on software OpenGL), a page
  // where nothing changes, not even a blinking caret, never paints again, and the picture
  // would never come: for as long as it is asked for, a transparent outline is toggled in
  // the page on every frame, which repaints without changing a pixel. A picture that still
  // takes more than kScreenshotMs is asked for once more, rather than left to the HTTP
  // client's own five minutes.
  async screenshot(file) {
    await this.#repainting(true);
    let png;
    try {
      png = await this.cmd("GET", "/screenshot", undefined, { timeoutMs: kScreenshotMs }).catch((e) => {
        if (e.name !== "TimeoutError") throw e;
        return this.cmd("GET", "/screenshot", undefined, { timeoutMs: kScreenshotMs });
      });
    } finally {
      await this.#repainting(false);
    }
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, Buffer.from(png, "base64"));
  }

  // Starts or stops the repaints the screenshot needs. A page that is gone or navigating
  // gets none: a new page paints by itself.
  async #repainting(on) {
    try {
      await this.run((on) => {
        if (!on) return window.__repaint?.stop();
        if (window.__repaint) return;
        const mark = document.createElement("div");
        mark.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none";
        document.documentElement.append(mark);
        let frame;
        const tick = () => {
          mark.style.outline = mark.style.outline ? "" : "1px solid transparent";
          frame = requestAnimationFrame(tick);
        };
        tick();
        window.__repaint = {
          stop: () => {
            cancelAnimationFrame(frame);
            mark.remove();
            delete window.__repaint;
          },
        };
      }, on);
    } catch {}
  }

  async close({ keepHome = false } = {}) {
    try {
      if (this.session) await this.#raw("DELETE", `/session/${this.session}`);
    } catch {}
    // The program ends by itself once its window is closed and its commands have
    // answered; its home is removed only after that.
    for (let i = 0; i < 300 && this.pid && existsSync(`/proc/${this.pid}`); i++) await sleep(50);
    this.driver.kill();
    if (this.driverPid !== this.driver.pid) {
      try {
        process.kill(this.driverPid);
      } catch {}
    }
    await new Promise((r) => (this.driver.exitCode !== null ? r() : this.driver.once("exit", r)));
    if (!keepHome) this.home.remove();
  }
}

// The X window ids of top-level windows whose name matches `name` (a regular
// expression), found with xdotool.
export function windowsNamed(name) {
  return searchWindows(["--onlyvisible", "--name", name]);
}

// xdotool's search, answering the window ids found. A search fails as a whole when a
// window it looks at is destroyed meanwhile (an X BadWindow error), which happens while
// other tests' windows come and go: that search is made again.
function searchWindows(args) {
  for (let attempt = 1; ; attempt++) {
    try {
      return execFileSync("xdotool", ["search", ...args], { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] })
        .split("\n")
        .filter(Boolean);
    } catch (e) {
      if (attempt < 5 && /BadWindow/.test(e.stderr ?? "")) continue;
      return [];
    }
  }
}

// The visible X windows of the process `pid`, each with its name and window type (the
// part after _NET_WM_WINDOW_TYPE_, e.g. "NORMAL" or "DIALOG").
export function windowsOf(pid) {
  return searchWindows(["--onlyvisible", "--pid", String(pid)]).map((id) => {
    const props = execFileSync("xprop", ["-id", id, "WM_NAME", "_NET_WM_WINDOW_TYPE"], { encoding: "utf8" });
    return {
      id,
      name: props.match(/^WM_NAME\(\w+\) = "(.*)"$/m)?.[1] ?? "",
      type: props.match(/_NET_WM_WINDOW_TYPE_(\w+)/)?.[1] ?? "",
    };
  });
}

export function focusedWindow() {
  return execFileSync("xdotool", ["getwindowfocus"], { encoding: "utf8" }).trim();
}
