// The native dialogs of the real window: the folder the file dialogs start in, whatever
// the program's working directory, and the names the save dialog answers with; the names
// a screen reader gets for them, the idle lock while one is open, and a lock that comes
// while one is open.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";
import { App, makeHome, windowsNamed } from "./harness.mjs";

const FILTERS = [{ name: "Tovarelle backup", extensions: ["tovarellebackup"] }];
const NAME = "tovarelle-backup-2024-03-05.tovarellebackup";

// Started from a folder of its own, which no dialog may open in.
async function launchElsewhere(home) {
  const elsewhere = path.join(home.root, "elsewhere");
  mkdirSync(elsewhere);
  const app = await App.launch(home, { cwd: elsewhere });
  await app.open();
  return app;
}

// The user's folders as xdg-user-dirs leaves them: `documents` is what user-dirs.dirs
// names (nothing when undefined), `create` whether that folder exists.
function homeWithDocuments(documents, create) {
  const home = makeHome();
  if (documents !== undefined)
    writeFileSync(path.join(home.config, "user-dirs.dirs"), `XDG_DOCUMENTS_DIR="$HOME/${documents}"\n`);
  if (create) mkdirSync(path.join(home.root, documents));
  return home;
}

describe("the file dialogs' first folder", () => {
  const cases = [
    ["Documents", "Dokumenti", true, "Dokumenti"],
    ["home: no Documents folder configured", undefined, false, ""],
    ["home: the configured Documents folder is missing", "Documents", false, ""],
  ];
  for (const [name, documents, create, expected] of cases) {
    it(name, async () => {
      const app = await launchElsewhere(homeWithDocuments(documents, create));
      try {
        const folder = path.join(app.home.root, expected);
        // The backup's save dialog is given a bare file name.
        const saved = await app.answerDialog("saveFile", [{ title: "Save backup", filters: FILTERS, defaultPath: NAME }], "Save backup");
        assert.deepEqual(saved, { ok: path.join(folder, NAME) });
        // The restore's open dialog is given nothing; the first entry of Documents is the
        // one backup there (in home, folders come first).
        if (!expected) return;
        writeFileSync(path.join(folder, "old.tovarellebackup"), "x");
        const first = ["sleep", "0.5", "key", "Down", "sleep", "0.3", "key", "Return"];
        const opened = await app.answerDialog("openFile", [{ title: "Open backup", filters: FILTERS }], "Open backup", first);
        assert.deepEqual(opened, { ok: path.join(folder, "old.tovarellebackup") });
      } finally {
        await app.close();
      }
    });
  }
});

describe("the save dialog's name", () => {
  let app, dir;
  before(async () => {
    app = await launchElsewhere(makeHome());
    dir = mkdtempSync(path.join(app.home.root, "save-"));
  });
  after(() => app?.close());

  // Starts the save dialog for `name` in `dir`, accepts it, and gives the replace
  // question's window (titled like the dialog) the key `key`. Each dialog has a title of
  // its own: a closed one may still be listed for a moment.
  let dialogs = 0;
  async function saveAndAnswerQuestion(name, key) {
    const title = `Save here ${++dialogs}`;
    await app.run(
      (options) => {
        window.__dialog = undefined;
        window.__TOVARELLE__.saveFile(options).then(
          (v) => (window.__dialog = { ok: v }),
          (e) => (window.__dialog = { err: e }),
        );
      },
      { title, filters: FILTERS, defaultPath: path.join(dir, name) },
    );
    const chooser = await app.sendToWindow(title, ["key", "Return"]);
    let question;
    for (let i = 0; i < 200 && !question; i++) {
      question = windowsNamed(`^${title}$`).find((id) => id !== chooser);
      if (!question) await sleep(50);
    }
    assert.ok(question, "the replace question is shown");
    await sleep(300);
    execFileSync("xdotool", ["windowfocus", "--sync", question, "key", key]);
    return app.waitFor(() => window.__dialog);
  }

  const taken = [
    ["a file", (p) => writeFileSync(p, "old")],
    ["a symbolic link to nothing", (p) => symlinkSync(path.join(dir, "nowhere"), p)],
  ];
  for (const [what, make] of taken) {
    it(`asks before the added extension makes the name of ${what}`, async () => {
      const stem = what.replaceAll(" ", "-");
      make(path.join(dir, `${stem}.tovarellebackup`));
      // A folder whose name starts like it: the dialog's own completion of the typed name
      // (which would ask by itself) then stops at what was typed.
      mkdirSync(path.join(dir, `${stem}-old`));
      assert.deepEqual(await saveAndAnswerQuestion(stem, "Escape"), { ok: null });
      assert.deepEqual(await saveAndAnswerQuestion(stem, "alt+r"), { ok: path.join(dir, `${stem}.tovarellebackup`) });
    });
  }

  it("refuses a name with a line break", async () => {
    for (const [i, name] of ["two\nlines", "two\nlines.tovarellebackup", "carriage\rreturn"].entries()) {
      const title = `Save lines ${i}`;
      const answer = await app.answerDialog("saveFile", [{ title, filters: FILTERS, defaultPath: path.join(dir, name) }], title);
      assert.deepEqual(answer, { err: "This file name can't be used: it contains a line break." }, JSON.stringify(name));
    }
  });
});

// A session bus of the program's own (GTK starts the accessibility bus on it), with a
// stand-in screensaver whose GetActive answers whether the file `locked` exists; the
// system bus (logind) is out of reach, so the screensaver is what the lock watcher asks.
const kScreensaver = `
import os, sys, dbus, dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib
DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
class Saver(dbus.service.Object):
    @dbus.service.method("org.freedesktop.ScreenSaver", out_signature="b")
    def GetActive(self):
        active = os.path.exists(sys.argv[1])
        print("active" if active else "idle", flush=True)
        return active
Saver(bus, "/org/freedesktop/ScreenSaver")
name = dbus.service.BusName("org.freedesktop.ScreenSaver", bus)
print("ready", flush=True)
GLib.MainLoop().run()
`;

function firstLine(child, what) {
  return new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error(`${what} did not start`)), 15000);
    child.stdout.on("data", (d) => {
      out += d;
      if (out.includes("\n")) {
        clearTimeout(timer);
        resolve(out.split("\n")[0].trim());
      }
    });
    child.once("exit", (code) => reject(new Error(`${what} ended: ${code}`)));
  });
}

// Debian's Python, which has the bus modules (another python3 may come first on PATH).
const kPython = "/usr/bin/python3";
const kBusReader = fileURLToPath(new URL("../../web/e2e/atspi.py", import.meta.url));

async function desktopHome() {
  const home = makeHome();
  const children = [];
  const remove = home.remove;
  home.remove = () => {
    for (const child of children) child.kill();
    remove();
  };
  try {
    const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], { env: home.env, stdio: ["ignore", "pipe", "ignore"] });
    children.push(bus);
    const address = await firstLine(bus, "the session bus");
    home.env = { ...home.env, DBUS_SESSION_BUS_ADDRESS: address, DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${path.join(home.root, "no-system-bus")}` };
    home.locked = path.join(home.root, "locked");
    const saver = spawn(kPython, ["-c", kScreensaver, home.locked], { env: home.env, stdio: ["ignore", "pipe", "inherit"] });
    children.unshift(saver);
    await firstLine(saver, "the screensaver");
    // How many times the program was told the screen is not locked.
    home.toldIdle = 0;
    let heard = "";
    saver.stdout.on("data", (d) => {
      const lines = (heard + d).split("\n");
      heard = lines.pop();
      home.toldIdle += lines.filter((line) => line.trim() === "idle").length;
    });
  } catch (e) {
    home.remove();
    throw e;
  }
  return home;
}

const kPassword = "correct horse 1";

describe("the dialogs, the accessibility bus and the lock", () => {
  let app, accountId;
  before(async () => {
    app = await App.launch(await desktopHome());
    await app.open();
    accountId = await app.run(async (password) => {
      const call = (name, args) => window.__TOVARELLE__.invoke(name, args);
      await call("create_account", { organisation: "Dialog Ltd", username: "dana", password });
      await call("complete_setup", { fields: [{ label: "Name", kind: "text", required: true, showInList: true, options: [] }] });
      await call("save_client", { id: null, values: { f1: "Anna Berzina" } });
      return (await call("app_status", {})).unlockedAccount;
    }, kPassword);
  });
  after(() => app?.close());

  // The showing top-level objects of the process, [role, name] each, as the accessibility
  // bus gives them to a screen reader (through the page's checks' reader of the bus).
  const shownObjects = () => {
    const request = `${JSON.stringify({ op: "dialogs", pid: app.pid })}\n`;
    const out = execFileSync(kPython, [kBusReader], { env: app.home.env, input: request, encoding: "utf8" });
    const { windows = [] } = JSON.parse(out.trim().split("\n").at(-1));
    return windows.filter((w) => w.states.includes("showing")).map((w) => [w.role, w.name]);
  };
  const invoke = (name, args = {}) => app.bridge("invoke", name, args);
  // The main screen of the open workspace, loaded afresh.
  async function signedIn() {
    assert.deepEqual(await invoke("login", { accountId, username: "dana", password: kPassword }), { ok: null });
    await app.open();
    await app.waitFor(() => [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Lock"), 20000);
  }
  // The click comes after the script has answered: a button that opens a native dialog
  // must not have the dialog open while the driver's answer is still on its way.
  const click = (name) =>
    app.waitFor((name) => {
      const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === name && !b.disabled);
      if (button) setTimeout(() => button.click());
      return Boolean(button);
    }, 10000, name);
  const onSignIn = () => app.waitFor(() => document.querySelector("input[type=password]") && ![...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Lock"), 15000);
  // Whether `fn` comes true within `ms` (asked again every 100 ms).
  async function within(fn, ms) {
    for (const deadline = Date.now() + ms; ; await sleep(100)) {
      if (fn()) return true;
      if (Date.now() > deadline) return false;
    }
  }
  async function gone(title) {
    return within(() => windowsNamed(`^${title}$`).length === 0, 30_000);
  }

  it("names each native dialog by its title", async () => {
    const cases = [
      ["confirm", ["Delete 2 clients? This can't be undone.", { title: "Delete clients", kind: "warning", okLabel: "Delete 2", cancelLabel: "No" }], "Delete clients", false],
      ["confirm", ["Delete Anna? Their visit history is deleted too. This can't be undone.", { title: "Delete client", kind: "warning", okLabel: "Delete", cancelLabel: "No" }], "Delete client", false],
      ["confirm", ['A client named "Anna" already exists. Add another client with the same name?', { title: "Client already exists", kind: "warning", okLabel: "Add anyway", cancelLabel: "Cancel" }], "Client already exists", false],
      // The backup's save dialog, asked without a title as the Settings page asks it.
      ["saveFile", [{ defaultPath: NAME, filters: FILTERS }], "Save As", null],
    ];
    for (const [method, args, title, cancelled] of cases) {
      await app.run(
        (method, args) => {
          window.__dialog = undefined;
          window.__TOVARELLE__[method](...args).then((v) => (window.__dialog = { ok: v }), (e) => (window.__dialog = { err: e }));
        },
        method,
        args,
      );
      // The dialog's X window comes first; its object reaches the bus a while later, the
      // more so on a busy machine: each is waited for.
      assert.ok(await within(() => windowsNamed(`^${title}$`).length > 0, 30_000), `"${title}" shown`);
      let shown = [];
      const named = await within(() => (shown = shownObjects()).some(([, name]) => name === title), 30_000);
      assert.ok(named, `"${title}" on the bus: ${JSON.stringify(shown)}`);
      await app.sendToWindow(title, ["key", "Escape"]);
      assert.deepEqual(await app.waitFor(() => window.__dialog), { ok: cancelled });
    }
  });

  it("does not lock for idleness while a native dialog is open", async () => {
    await signedIn();
    await click("Settings");
    // The page's clock runs 120 times as fast: the 5 idle minutes chosen are 2.5 s.
    // WebDriver times its scripts with the page's timers: it is given 120 times as long.
    await app.cmd("POST", "/timeouts", { script: 20000 * 120 });
    try {
      await idleWithDialogOpen();
    } finally {
      await app.open();
      await app.cmd("POST", "/timeouts", { script: 120_000 });
    }
  });

  async function idleWithDialogOpen() {
    await app.run(() => {
      const now = Date.now.bind(Date), start = now(), setTimeout = window.setTimeout.bind(window);
      Date.now = () => start + (now() - start) * 120;
      window.setTimeout = (fn, ms, ...args) => setTimeout(fn, (ms ?? 0) / 120, ...args);
    });
    await app.run(() => {
      window.__lockAfter = () => document.getElementById("auto-lock-minutes");
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(window.__lockAfter(), "5");
      window.__lockAfter().dispatchEvent(new Event("change", { bubbles: true }));
    });
    // Stored: the shell counts the 5 minutes from here.
    await app.waitFor(() => window.__lockAfter().value === "5");
    await click("Create backup");
    await app.sendToWindow("Save As", []);
    await sleep(8000); // 16 minutes of the page's
    assert.deepEqual(await invoke("data_location").then((r) => Object.keys(r)), ["ok"], "still open");
    await app.sendToWindow("Save As", ["key", "Escape"]);
    assert.ok(await gone("Save As"));
    // Idle after the dialog: the lock comes.
    await onSignIn();
    assert.deepEqual(await invoke("data_location"), { err: "The app is locked. Log in again." });
  }

  // Each dialog is opened from the page as the user opens it; the screensaver then locks.
  const atLock = [
    ["Delete client", ["Clients", "tbody tr", "Delete"]],
    ["Save As", ["Settings", "Create backup"]],
  ];
  let locks = 0;
  for (const [title, steps] of atLock) {
    it(`closes "${title}" as cancelled when the workstation locks, and nothing is done`, async () => {
      await signedIn();
      for (const step of steps) {
        if (step.startsWith("tbody")) await app.waitFor((s) => (document.querySelector(s)?.click(), Boolean(document.querySelector(s))), 10000, step);
        else await click(step);
      }
      await app.sendToWindow(title, []);
      writeFileSync(app.home.locked, "");
      try {
        assert.ok(await gone(title), `"${title}" closes at the lock`);
        await onSignIn();
      } finally {
        rmSync(app.home.locked, { force: true });
      }
      const told = app.home.toldIdle;
      assert.deepEqual(await invoke("data_location"), { err: "The app is locked. Log in again." });
      // The watcher has found the screensaver gone once it asks again after that answer.
      assert.ok(await within(() => app.home.toldIdle >= told + 2, 30_000), "the watcher asks the screensaver");
      assert.deepEqual(await invoke("login", { accountId, username: "dana", password: kPassword }), { ok: null });
      assert.equal((await invoke("list_clients")).ok.length, 1, "the client is kept");
      assert.deepEqual(readdirSync(app.home.root).filter((n) => n.endsWith(".tovarellebackup")), [], "no backup written");
      const history = (await invoke("login_history")).ok;
      assert.equal(history.filter((e) => e.event === "locked_windows").length, ++locks, "the lock is recorded");
    });
  }
});
