// The program as a process: one instance per data folder, second launches that can't
// hand over, a lock no launch can take, the hand-over socket's bounds, the exit when the
// window closes or signals come, a failing start-up, automation only under the real
// driver, and the web view's storage across runs.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import {
  chownSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  statSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { connect } from "node:net";
import path from "node:path";
import { cpus } from "node:os";
import { setTimeout as sleep } from "node:timers/promises";
import { App, BIN, focusedWindow, freePort, makeHome, windowsNamed, windowsOf } from "./harness.mjs";

const APP_ID = "com.tovarelle.desktop";
const ALREADY_RUNNING = "Tovarelle is already running and could not be brought to the front.";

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

async function until(fn, ms, what, every = 20) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = fn();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(every);
  }
}

// A running instance launched directly (no driver), its window shown.
async function firstInstance(env) {
  const first = launch(env);
  await until(() => windowsOf(first.pid).length, 20000, `the first instance's window: ${first.output}`);
  return first;
}

async function end(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill("SIGCONT");
  child.kill("SIGTERM");
  await within(child.exited, 15000, "the instance's end").catch(() => child.kill("SIGKILL"));
}

// Opens a connection to a Unix socket: the socket, or the error's code. `patient`: a
// full queue (EAGAIN) is tried again for a while.
async function openConnection(socketPath, { patient = false } = {}) {
  for (let tries = 0; ; tries++) {
    const result = await new Promise((resolve) => {
      const socket = connect(socketPath);
      socket.once("connect", () => resolve({ socket }));
      socket.once("error", (e) => resolve({ error: e.code }));
    });
    if (!patient || result.error !== "EAGAIN" || tries >= 200) return result;
    await sleep(10);
  }
}

const descriptors = (pid) => readdirSync(`/proc/${pid}/fd`).length;
// Its sockets only: WebKit opens and keeps files of its own (memory statistics) now and then.
const sockets = (pid) =>
  readdirSync(`/proc/${pid}/fd`).filter((fd) => {
    try {
      return readlinkSync(`/proc/${pid}/fd/${fd}`).startsWith("socket:");
    } catch {
      return false;
    }
  }).length;
// The accept calls the process `pid` makes in about a second, counted by strace: a loop
// that spins on a full descriptor table makes them without end, one that pauses between
// tries a few, and one for each peer it takes. Counted, not timed: a slower machine only
// makes fewer.
function acceptCalls(pid) {
  const run = spawnSync("timeout", ["-s", "INT", "1", "strace", "-f", "-c", "-e", "trace=accept,accept4", "-p", String(pid)], { encoding: "utf8" });
  assert.match(run.stderr, /attached/, `strace could not follow the program: ${run.stderr}`);
  let calls = 0;
  for (const line of run.stderr.split("\n")) {
    const fields = line.trim().split(/\s+/);
    if (/^accept4?$/.test(fields.at(-1)) && /^\d+$/.test(fields[3] ?? "")) calls += Number(fields[3]);
  }
  return calls;
}
const parentOf = (pid) => Number(readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ")[1]);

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

  it("ends with 0 when its window closes, leaving no socket behind", async () => {
    const home = makeHome();
    try {
      const started = Date.now();
      const app = launch(home.env);
      await waitForWindow("^Tovarelle$");
      console.log(`launch to window shown: ${Date.now() - started} ms`);
      const socket = path.join(home.runtime, APP_ID, "instance.sock");
      await until(() => existsSync(socket), 5000, "the socket");
      await sleep(300);
      app.kill("SIGTERM");  // closes the window, as the window manager's close does
      const { code, signal } = await within(app.exited, 15000, "exit");
      assert.deepEqual({ code, signal }, { code: 0, signal: null }, app.output);
      assert.deepEqual(readdirSync(path.join(home.runtime, APP_ID)), [], "the socket is gone");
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

  it("starts to its sign-in screen when a workspace's vault.json is nested too deep", async () => {
    const home = makeHome();
    // A real workspace, made by the same program without its window.
    execFileSync(path.join(path.dirname(BIN), "tovarelle-pipe"), {
      env: home.env,
      input:
        JSON.stringify({
          id: 1,
          cmd: "create_account",
          args: { organisation: "Salon Rita", username: "Anna", password: "a quiet evening" },
        }) + "\n",
    });
    // Beside it a crafted one: a value 100,000 levels deep, then another member.
    const crafted = path.join(home.data, "com.tovarelle.desktop", "accounts", "00000000000000aa");
    mkdirSync(crafted, { recursive: true });
    writeFileSync(path.join(crafted, "vault.json"), `{"a":${"[".repeat(100000)}${"]".repeat(100000)},"b":1}`);
    const app = await App.launch(home);
    try {
      await app.open();
      const screen = await app.waitFor(
        () => document.body.innerText.includes("Log in to unlock your client data.") && document.body.innerText,
        20000,
      );
      assert.match(screen, /Salon Rita/);
      // The crafted one stays listed, under its folder's name: its vault can't be read, and
      // signing in to it says so.
      const accounts = (await app.bridge("invoke", "app_status", {})).ok.accounts;
      assert.equal(accounts.length, 2);
      assert.ok(accounts.some((a) => a.id === "00000000000000aa"), JSON.stringify(accounts));
    } finally {
      await app.close();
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

const runtimeInstanceDir = (home) => path.join(home.runtime, APP_ID);
const cacheSocket = (home) => path.join(home.cache, APP_ID, "instance.sock");

// Side by side: each case has its own home and instance.
describe("a second launch, where the runtime directory can't serve", { concurrency: true }, () => {
  // Where the runtime directory can't hold the socket, both launches use the cache
  // directory's, and the hand-over works as usual.
  const fallbacks = [
    {
      name: "the runtime directory's path is too long for a socket (113 characters)",
      prepare(home) {
        const runtime = path.join(home.root, "r".repeat(113 - home.root.length - 1));
        mkdirSync(runtime, { mode: 0o700 });
        assert.equal(runtime.length, 113);
        return { XDG_RUNTIME_DIR: runtime };
      },
    },
    {
      name: "a directory sits where the socket goes",
      prepare(home) {
        mkdirSync(path.join(runtimeInstanceDir(home), "instance.sock"), { recursive: true, mode: 0o700 });
      },
    },
    {
      name: "the instance directory is a symbolic link",
      prepare(home) {
        mkdirSync(path.join(home.root, "elsewhere"));
        symlinkSync(path.join(home.root, "elsewhere"), runtimeInstanceDir(home));
      },
      after(home) {
        assert.deepEqual(readdirSync(path.join(home.root, "elsewhere")), [], "nothing went through the link");
      },
    },
    {
      name: "the instance directory belongs to another user",
      root: true,
      prepare(home) {
        mkdirSync(runtimeInstanceDir(home), { mode: 0o700 });
        chownSync(runtimeInstanceDir(home), 65534, 65534);
      },
    },
  ];
  for (const c of fallbacks)
    it(`hands over when ${c.name}`, { skip: c.root && process.getuid() !== 0 && "needs root" }, async () => {
      const home = makeHome();
      const env = { ...home.env, ...c.prepare(home) };
      let first;
      try {
        first = await firstInstance(env);
        const second = launch(env);
        const { code } = await within(second.exited, 15000, "second launch");
        assert.equal(code, 0, second.output);
        assert.ok(existsSync(cacheSocket(home)), "the socket is in the cache directory");
        assert.equal(windowsOf(first.pid).length, 1, "one window");
        c.after?.(home);
      } finally {
        if (first) await end(first);
        home.remove();
      }
    });

});

// A lock that no launch can take: none may become the running instance, since none can
// tell whether another runs. Each shows the message in a dialog of its own and ends with
// a failure status once it is closed.
describe("a lock file that can't be taken", () => {
  const LOCK_UNUSABLE = "Tovarelle can't start: the lock file in its data folder can't be used.";
  const cases = [
    { name: "a directory", make: (lock) => mkdirSync(lock), why: "can't be opened: Is a directory" },
    {
      name: "a symbolic link",
      make: (lock, home) => symlinkSync(path.join(home.root, "target"), lock),
      why: "can't be opened: Too many levels of symbolic links",
      after: (home) => assert.ok(!existsSync(path.join(home.root, "target")), "the link's target is not made"),
    },
    {
      name: "a file of another user",
      root: true,
      make: (lock) => (writeFileSync(lock, ""), chownSync(lock, 65534, 65534)),
      why: "belongs to another user",
    },
  ];
  for (const c of cases) {
    const skip = c.root && process.getuid() !== 0 && "needs root";
    it(`starts no instance when instance.lock is ${c.name}`, { skip }, async () => {
      const home = makeHome();
      const launches = [];
      try {
        const data = path.join(home.data, APP_ID);
        mkdirSync(data, { recursive: true, mode: 0o700 });
        const lock = path.join(data, "instance.lock");
        c.make(lock, home);
        launches.push(launch(home.env), launch(home.env));
        for (const l of launches) {
          const dialog = await until(
            () => windowsOf(l.pid).find((w) => w.type === "DIALOG"),
            20000,
            `the dialog: ${l.output}`,
          );
          assert.deepEqual(windowsOf(l.pid).map((w) => [w.type, w.name]), [["DIALOG", "Tovarelle"]]);
          assert.ok(l.output.includes(`${LOCK_UNUSABLE} (${lock} ${c.why})`), l.output);
          execFileSync("xdotool", ["windowfocus", "--sync", dialog.id, "key", "Escape"]);
          const { code } = await within(l.exited, 10000, "the launch");
          assert.equal(code, 1, l.output);
        }
        assert.ok(!existsSync(path.join(home.runtime, APP_ID, "instance.sock")), "nobody listened");
        c.after?.(home);
      } finally {
        for (const l of launches) l.kill("SIGKILL");
        home.remove();
      }
    });
  }
});

// One at a time: a stopped instance slows every other program on the display.
describe("a second launch", () => {
  // The running instance holds the data folder's lock but can't take the hand-over: the
  // second launch shows the message in a dialog of its own (no main window) and ends
  // with a failure status once it is closed.
  const refusals = [
    { name: "the running instance is stopped", async block() {} },
    {
      name: "its queue of connections is full",
      async block(socketPath, held) {
        for (;;) {
          const { socket, error } = await openConnection(socketPath);
          if (error) {
            assert.equal(error, "EAGAIN");
            return;
          }
          held.push(socket);
        }
      },
    },
  ];
  for (const c of refusals)
    it(`says Tovarelle is already running when ${c.name}`, async () => {
      const home = makeHome();
      const held = [];
      let first, second;
      try {
        first = await firstInstance(home.env);
        first.kill("SIGSTOP");
        await c.block(path.join(runtimeInstanceDir(home), "instance.sock"), held);
        const started = Date.now();
        second = launch(home.env);
        const dialog = await until(
          () => windowsOf(second.pid).find((w) => w.type === "DIALOG"),
          20000,
          `the dialog: ${second.output}`,
        );
        const waited = Date.now() - started;
        console.log(`second launch gave up after ${waited} ms`);
        assert.ok(waited >= 4000, `waited only ${waited} ms`);
        assert.deepEqual(windowsOf(second.pid).map((w) => [w.type, w.name]), [["DIALOG", "Tovarelle"]]);
        assert.ok(second.output.includes(ALREADY_RUNNING), second.output);
        assert.equal(second.exitCode, null, "it waits for the dialog to be closed");
        execFileSync("xdotool", ["windowfocus", "--sync", dialog.id, "key", "Escape"]);
        const { code } = await within(second.exited, 10000, "second launch");
        assert.equal(code, 1, second.output);
        assert.deepEqual(windowsOf(first.pid).length, 1, "only the running instance's window");
      } finally {
        for (const s of held) s.destroy();
        if (second) second.kill("SIGKILL");
        if (first) await end(first);
        home.remove();
      }
    });

  it("waits for a running instance that is still starting", async () => {
    const home = makeHome();
    let first, second;
    try {
      first = launch(home.env);
      // Stopped once it holds the data folder's lock, before it listens.
      const holdsLock = () =>
        readFileSync("/proc/locks", "utf8")
          .split("\n")
          .some((line) => Number(/FLOCK\s+ADVISORY\s+WRITE\s+(\d+)\s/.exec(line)?.[1]) === first.pid);
      await until(holdsLock, 15000, "the lock", 1);
      first.kill("SIGSTOP");
      assert.ok(!existsSync(path.join(runtimeInstanceDir(home), "instance.sock")), "stopped before it listens");
      second = launch(home.env);
      await sleep(6500);
      assert.equal(second.exitCode, null, `still waiting: ${second.output}`);
      assert.deepEqual(windowsOf(second.pid), []);
      first.kill("SIGCONT");
      const { code } = await within(second.exited, 25000, "second launch");
      assert.equal(code, 0, second.output);
      await until(() => windowsOf(first.pid).length, 15000, "the first instance's window");
      assert.equal(windowsOf(first.pid).length, 1, "one window");
    } finally {
      if (second) second.kill("SIGKILL");
      if (first) await end(first);
      home.remove();
    }
  });
});

describe("the hand-over socket", () => {
  const socketOf = (home) => path.join(home.runtime, APP_ID, "instance.sock");

  it("closes idle connections, keeps few open, and still hands over", async () => {
    const home = makeHome();
    const held = [];
    let first;
    try {
      first = await firstInstance(home.env);
      await sleep(500);
      const { code: plainCode } = await within(launch(home.env).exited, 15000, "a plain second launch");
      assert.equal(plainCode, 0);
      const before = sockets(first.pid);
      let peak = before;
      for (let i = 0; i < 2000; i += 100) {
        const batch = await Promise.all(
          Array.from({ length: 100 }, () => openConnection(socketOf(home), { patient: true })),
        );
        for (const { socket } of batch)
          if (socket) held.push(socket.resume());
        peak = Math.max(peak, sockets(first.pid));
      }
      console.log(`${held.length} of 2000 connected; sockets ${before} before, at most ${peak} during`);
      assert.equal(held.length, 2000);
      assert.ok(peak <= before + 20, `${peak} sockets open, ${before} before`);

      // A launch the running instance did not answer within its own reply time would end
      // refused: handed over means the idle connections did not hold it up.
      const second = launch(home.env);
      const { code } = await within(second.exited, 15000, "second launch");
      assert.equal(code, 0, second.output);

      await until(() => sockets(first.pid) <= before, 8000, "the sockets to return");
      await until(() => held.every((socket) => socket.readableEnded), 2000, "every idle connection closed");
    } finally {
      for (const s of held) s.destroy();
      if (first) await end(first);
      home.remove();
    }
  });

  // GLib makes a descriptor for many of its calls (a wakeup for each synchronous D-Bus
  // call, the desktop probe's and GTK's own) and ends the process when it can't: with a
  // session bus, a descriptor table the hand-over socket's peers fill ends the program.
  // `room`: the descriptors left below the limit, fewer than the socket's peers could take,
  // more than the process needs of its own meanwhile.
  const busCases = [
    ["without a session bus", false, 4],
    ["with a session bus", true, 12],
  ];
  for (const [name, withBus, room] of busCases)
    it(`doesn't spin or end at its descriptor limit, ${name}, and still hands over`, async () => {
      const home = makeHome();
      const held = [];
      let first, bus;
      try {
        let env = home.env;
        if (withBus) {
          const address = `unix:path=${path.join(home.runtime, "bus")}`;
          bus = spawn("dbus-daemon", ["--session", "--nofork", "--nopidfile", `--address=${address}`], {
            stdio: "ignore",
          });
          await until(() => existsSync(path.join(home.runtime, "bus")), 10000, "the session bus");
          env = { ...home.env, DBUS_SESSION_BUS_ADDRESS: address };
        }
        first = await firstInstance(env);
        await sleep(500);
        const limit = descriptors(first.pid) + room;
        execFileSync("prlimit", [`--pid=${first.pid}`, `--nofile=${limit}:`]);
        for (let i = 0; i < 200; i++) {
          const { socket } = await openConnection(socketOf(home));
          if (socket) held.push(socket);
        }
        await sleep(200);
        const calls = acceptCalls(first.pid);
        console.log(`at a limit of ${limit} descriptors: ${calls} accept calls in about a second, ${held.length} peers connected`);
        assert.ok(calls < held.length + 300, `${calls} accept calls`);
        // The peers keep coming for longer than the desktop probe's calls on the bus take
        // to come round (every 2 s).
        for (let round = 0; withBus && round < 5; round++) {
          for (let i = 0; i < 200; i++) {
            const { socket } = await openConnection(socketOf(home));
            if (socket) held.push(socket);
          }
          await sleep(1000);
        }
        assert.deepEqual([first.exitCode, first.signalCode], [null, null], `it ended: ${first.output}`);

        // Given the launch's own limits (the reply, the start) and more: a refused one would
        // wait on its dialog, and says why.
        const second = launch(env);
        const { code } = await within(second.exited, 45_000, "second launch").catch((e) => {
          throw new Error(`${e.message}; it said: ${second.output}; its windows: ${JSON.stringify(windowsOf(second.pid))}`);
        });
        assert.equal(code, 0, second.output);
        assert.deepEqual([first.exitCode, first.signalCode], [null, null], `it ended: ${first.output}`);
        assert.equal(windowsOf(first.pid).length, 1, "one window");
      } finally {
        for (const s of held) s.destroy();
        if (first) {
          if (first.exitCode === null && first.signalCode === null)
            execFileSync("prlimit", [`--pid=${first.pid}`, "--nofile=4096:"]);
          await end(first);
        }
        bus?.kill();
        home.remove();
      }
    });
});

describe("signals", () => {
  // The driver starts the commands; once it is killed the program's exit status is the
  // subreaper's to see.
  const cases = [
    ["SIGTERM", "SIGTERM"],
    ["SIGTERM", "SIGINT", "SIGHUP"],
  ];
  for (const signals of cases)
    it(`lets every command under way finish after ${signals.join(", ")}`, async () => {
      const app = await App.launch(makeHome(), { subreaper: true });
      try {
        await app.open();
        const { pid } = app;
        // Three commands for each worker: while the first ones run, the rest wait their
        // turn, so that the commands are still under way when the last signal comes.
        const workers = cpus().length;  // as many as the program starts
        const count = 3 * workers;
        await app.run((count) => {
          for (let i = 0; i < count; i++)
            window.__TOVARELLE__.invoke("create_account", {
              organisation: `Workspace ${i}`,
              username: "anna",
              password: "correct horse battery",
            });
        }, count);
        const accounts = path.join(app.home.data, APP_ID, "accounts");
        await until(() => existsSync(accounts) && readdirSync(accounts).length >= workers, 10000, "the first commands started");
        process.kill(app.driverPid, "SIGKILL");
        await until(() => parentOf(pid) === app.driver.pid, 5000, "the program under the subreaper");
        // One after the other, each once the program has said it arrived (two of the same
        // kind sent before the first is taken would be one).
        const arrived = () => (app.driverLog.match(/^Tovarelle: SIG\w+ received/gm) ?? []).length;
        for (const [i, signal] of signals.entries()) {
          process.kill(pid, signal);
          await until(() => arrived() > i || !existsSync(`/proc/${pid}`), 5000, "").catch(() => {});
          await sleep(100);
        }
        assert.deepEqual(await app.ended(pid, 60000), { code: 0, signal: null }, app.driverLog);
        assert.equal(readdirSync(accounts).length, count, "every command ran");
        for (const dir of readdirSync(accounts))
          assert.deepEqual(readdirSync(path.join(accounts, dir)).sort(), ["logins.jsonl", "tovarelle.db", "vault.json"]);
        for (const signal of signals.slice(1))
          assert.match(app.driverLog, new RegExp(`Tovarelle: ${signal} received again; still waiting`));
      } finally {
        await app.close();
      }
    });
});

describe("automation", () => {
  // A program that merely carries the driver's name gets no inspector port.
  const impostors = [
    ["a copy of bash named WebKitWebDriver", "WebKitWebDriver"],
    ["a copy of bash at a path ending in the driver's", "usr/bin/WebKitWebDriver"],
  ];
  for (const [name, where] of impostors)
    it(`is refused under ${name}`, async () => {
      const home = makeHome();
      const impostor = path.join(home.root, where);
      mkdirSync(path.dirname(impostor), { recursive: true });
      copyFileSync("/bin/bash", impostor);
      execFileSync("chmod", ["755", impostor]);
      const port = await freePort();
      const parent = spawn(impostor, ["-c", '"$0"; exit $?', BIN], {
        env: { ...home.env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${port}` },
        stdio: "ignore",
      });
      const exited = new Promise((r) => parent.once("exit", r));
      try {
        const pid = await until(
          () => {
            try {
              return Number(execFileSync("pgrep", ["-P", String(parent.pid), "-x", "tovarelle"], { encoding: "utf8" }));
            } catch {
              return 0;
            }
          },
          10000,
          "the program",
        );
        await until(() => windowsOf(pid).length, 20000, "the window");
        await sleep(300);
        const { error } = await new Promise((resolve) => {
          const s = connect(port, "127.0.0.1");
          s.once("connect", () => (s.destroy(), resolve({})));
          s.once("error", (e) => resolve({ error: e.code }));
        });
        assert.equal(error, "ECONNREFUSED", "no inspector port");
        process.kill(pid, "SIGTERM");
        await within(exited, 15000, "the end");
      } finally {
        parent.kill("SIGKILL");
        home.remove();
      }
    });
});
