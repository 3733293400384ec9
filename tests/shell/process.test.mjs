// The program as a process: one instance per user, the exit when the window closes, a
// failing start-up, and the web view's storage across runs.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { App, BIN, focusedWindow, makeHome, windowsNamed } from "./harness.mjs";

function launch(env, args = []) {
  const child = spawn(BIN, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  child.output = "";
  child.stdout.on("data", (d) => (child.output += d));
  child.stderr.on("data", (d) => (child.output += d));
  child.exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  return child;
}

async function within(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => (timer = setTimeout(() => reject(new Error(`${what}: timed out`)), ms)));
  try {
    return await Promise.race([promise, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

async function waitForWindow(name, ms = 15000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const ids = windowsNamed(name);
    if (ids.length) return ids;
    if (Date.now() > deadline) throw new Error(`no window named ${name}`);
    await sleep(50);
  }
}

describe("the process", () => {
  it("hands a second launch to the running instance, which takes the focus", async () => {
    const app = await App.launch();
    const thief = spawn("xmessage", ["-geometry", "+0+0", "-name", "focus-thief", "focus thief"], {
      stdio: "ignore",
    });
    try {
      await app.open();
      const [main] = await waitForWindow("^Tovarelle$");
      const [other] = await waitForWindow("^focus-thief$");
      execFileSync("xdotool", ["windowfocus", "--sync", other]);
      await app.waitFor(() => !document.hasFocus());

      const started = Date.now();
      const second = launch(app.home.env, ["--some-argument", "file.csv"]);
      const { code } = await within(second.exited, 15000, "second launch");
      const handOver = Date.now() - started;
      assert.equal(code, 0, second.output);
      console.log(`second launch handed over and ended in ${handOver} ms`);

      await app.waitFor(() => document.hasFocus());
      assert.equal(focusedWindow(), main);
      assert.deepEqual(windowsNamed("^Tovarelle$"), [main], "no second window");
      assert.deepEqual(await app.bridge("version"), { ok: "1.4.0" }, "the first instance goes on");
    } finally {
      thief.kill();
      await app.close();
    }
  });

  it("ends with 0 when its window closes", async () => {
    const home = makeHome();
    try {
      const started = Date.now();
      const app = launch(home.env);
      await waitForWindow("^Tovarelle$");
      console.log(`launch to window shown: ${Date.now() - started} ms`);
      await sleep(300);
      app.kill("SIGTERM");  // closes the window, as the window manager's close does
      const { code, signal } = await within(app.exited, 15000, "exit");
      assert.deepEqual({ code, signal }, { code: 0, signal: null }, app.output);
    } finally {
      home.remove();
    }
  });

  it("lets the commands under way finish when the window closes, and locks nothing", async () => {
    const app = await App.launch();
    try {
      await app.open();
      const { pid } = app;
      // More key derivations than there are workers: they outlast the window.
      const count = 12;
      await app.run((count) => {
        for (let i = 0; i < count; i++)
          window.__TOVARELLE__.invoke("create_account", {
            organisation: `Workspace ${i}`,
            username: "anna",
            password: "correct horse battery",
          });
      }, count);
      const closing = app.cmd("DELETE", "/window").catch(() => {});
      for (let i = 0; i < 200 && windowsNamed("^Tovarelle$").length; i++) await sleep(25);
      assert.equal(windowsNamed("^Tovarelle$").length, 0, "the window is gone");
      const windowGone = Date.now();
      assert.ok(existsSync(`/proc/${pid}`), "the process waits for its commands");
      await closing;
      for (let i = 0; i < 400 && existsSync(`/proc/${pid}`); i++) await sleep(50);
      assert.ok(!existsSync(`/proc/${pid}`), "the process ended");

      const accounts = path.join(app.home.data, "com.tovarelle.desktop", "accounts");
      const dirs = readdirSync(accounts);
      assert.equal(dirs.length, count);
      const finished = [];
      for (const dir of dirs) {
        assert.deepEqual(readdirSync(path.join(accounts, dir)).sort(), ["logins.jsonl", "tovarelle.db", "vault.json"]);
        const events = readFileSync(path.join(accounts, dir, "logins.jsonl"), "utf8")
          .split("\n")
          .filter(Boolean)
          .map((line) => JSON.parse(line).event);
        assert.deepEqual(events, ["created"], "no lock is recorded for the close");
        finished.push(statSync(path.join(accounts, dir, "vault.json")).mtimeMs);
      }
      assert.ok(Math.max(...finished) > windowGone, "some workspaces were written after the window closed");
    } finally {
      await app.close();
    }
  });

  it("ends with a failure status when the setup hook fails", async () => {
    const home = makeHome();
    try {
      // The data directory can't be made under a plain file.
      const blocker = path.join(home.root, "not-a-directory");
      writeFileSync(blocker, "");
      const app = launch({ ...home.env, XDG_DATA_HOME: blocker });
      const { code } = await within(app.exited, 15000, "exit");
      assert.equal(code, 1);
      assert.match(app.output, /^Tovarelle: start-up failed: File error: /m);
    } finally {
      home.remove();
    }
  });

  it("keeps the page's local storage across runs, in an owner-only directory", async () => {
    const first = await App.launch();
    await first.open();
    await first.run(() => localStorage.setItem("tovarelle.theme", "dark"));
    await first.close({ keepHome: true });

    const mode = execFileSync("stat", ["-c", "%a", path.join(first.home.data, "com.tovarelle.desktop", "webview")], {
      encoding: "utf8",
    }).trim();
    assert.equal(mode, "700");

    const second = await App.launch(first.home);
    try {
      await second.open();
      assert.equal(await second.run(() => localStorage.getItem("tovarelle.theme")), "dark");
    } finally {
      await second.close();
    }
  });
});
