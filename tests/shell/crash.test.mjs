// What a crash leaves, and what a first start makes, when the user's shell is at its
// loosest: the program started under an unlimited core limit and `umask 000`, in a home
// of its own that has no ~/.local and no ~/.cache yet.
//
// The password is typed, and the records are shown, in WebKit's web process; the keys live
// in the program's own. Neither may write a core file: both run with a core limit of 0
// (inherited by WebKit's helpers from the program), and both are non-dumpable, so even a
// limit raised from outside (prlimit, as root) gives no core. The machine's core pattern
// is read, never changed: where it names a file, an ordinary process killed the same way
// beside them shows that cores are written there, so their absence means something.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { BIN } from "./harness.mjs";

const APP_ID = "com.tovarelle.desktop";

async function until(fn, ms, what) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = fn();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// Parent and name of every process.
function processes() {
  const out = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const [state, parent] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      out.set(Number(entry), { name, state, parent: Number(parent) });
    } catch {}
  }
  return out;
}

function webProcessOf(pid) {
  const all = processes();
  for (const [child, { name, state }] of all) {
    if (!name.startsWith("WebKitWebProces") || state === "Z") continue;
    for (let up = all.get(child)?.parent; up; up = all.get(up)?.parent) if (up === pid) return child;
  }
  return 0;
}

// Gone, or a zombie: a core, if any, is written before that.
function ended(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2).startsWith("Z");
  } catch {
    return true;
  }
}

// "Max core file size" of a process: [soft, hard].
function coreLimit(pid) {
  const line = readFileSync(`/proc/${pid}/limits`, "utf8")
    .split("\n")
    .find((l) => l.startsWith("Max core file size"));
  return line.slice("Max core file size".length).trim().split(/\s+/).slice(0, 2);
}

// The folder a core of a process in `cwd` would be written to, by the machine's pattern;
// null when the pattern hands cores to a program (systemd-coredump, apport) instead.
function coreFolder(cwd) {
  const pattern = readFileSync("/proc/sys/kernel/core_pattern", "utf8").trim();
  if (pattern.startsWith("|")) return null;
  const dir = pattern.includes("/") ? path.dirname(pattern) : ".";
  return path.resolve(cwd, dir);
}

const entries = (dir) => new Set(existsSync(dir) ? readdirSync(dir) : []);
const added = (dir, before) => [...entries(dir)].filter((name) => !before.has(name));

// Raises the core limit of a running process from outside; false where that isn't allowed.
function raiseCoreLimit(pid) {
  try {
    execFileSync("prlimit", [`--pid=${pid}`, "--core=unlimited:unlimited"], { stdio: "ignore" });
    return coreLimit(pid)[0] === "unlimited";
  } catch {
    return false;
  }
}

describe("started under an unlimited core limit and umask 000, in a fresh home", () => {
  let root, home, scratch, control, program, exited;

  before(async () => {
    root = mkdtempSync(path.join(tmpdir(), "tovarelle-crash-"));
    home = path.join(root, "home");
    scratch = path.join(root, "cwd");
    control = path.join(root, "control");
    for (const d of [home, scratch, control, path.join(root, "runtime")]) mkdirSync(d, { mode: 0o700 });
    const env = {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: path.join(root, "config"),
      XDG_RUNTIME_DIR: path.join(root, "runtime"),
      LANG: "en_US.UTF-8",
    };
    delete env.XDG_DATA_HOME;
    delete env.XDG_CACHE_HOME;
    program = spawn("sh", ["-c", 'umask 000; ulimit -c unlimited; exec "$0"', BIN], {
      env,
      cwd: scratch,
      stdio: ["ignore", "ignore", "pipe"],
    });
    program.log = "";
    program.stderr.on("data", (d) => (program.log += d));
    exited = new Promise((resolve) => program.once("exit", (code, signal) => resolve({ code, signal })));
    await until(() => webProcessOf(program.pid), 60000, "the page's web process");
  });

  after(async () => {
    if (program.exitCode === null && program.signalCode === null) program.kill("SIGKILL");
    await exited;
    rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  });

  it("makes every folder on the way to its data and its cache the user's alone", () => {
    const folders = [
      ".local",
      ".local/share",
      `.local/share/${APP_ID}`,
      `.local/share/${APP_ID}/webview`,
      ".cache",
      `.cache/${APP_ID}`,
      `.cache/${APP_ID}/webview`,
    ];
    const modes = Object.fromEntries(
      folders.map((f) => [f, (statSync(path.join(home, f)).mode & 0o777).toString(8)]),
    );
    assert.deepEqual(modes, Object.fromEntries(folders.map((f) => [f, "700"])));
  });

  it("gives the program and the web process no core limit to dump under", () => {
    const web = webProcessOf(program.pid);
    assert.deepEqual(coreLimit(program.pid), ["0", "0"], "the program");
    assert.deepEqual(coreLimit(web), ["0", "0"], "the web process");
  });

  it("writes no core when the web process, then the program, is killed, even with the limit raised", async (t) => {
    const folder = coreFolder(scratch);
    if (!folder) return t.skip("cores go to a program here (core_pattern is a pipe): the limits above are the check");

    // Cores are written where the pattern says, for an ordinary process killed as the two are.
    const controlFolder = coreFolder(control);
    const controlBefore = entries(controlFolder);
    const sleeper = spawn("sh", ["-c", "ulimit -c unlimited; exec sleep 60"], { cwd: control, stdio: "ignore" });
    const sleeperEnded = new Promise((resolve) => sleeper.once("exit", (code, signal) => resolve(signal)));
    await until(() => processes().get(sleeper.pid)?.name === "sleep", 10000, "the control process");
    sleeper.kill("SIGSEGV");
    assert.equal(await sleeperEnded, "SIGSEGV");
    const controlCores = added(controlFolder, controlBefore);
    if (!controlCores.length) return t.skip("this machine writes no core even for an ordinary process");
    for (const name of controlCores) rmSync(path.join(controlFolder, name), { force: true });

    const web = webProcessOf(program.pid);
    const webFolder = coreFolder(readlinkSync(`/proc/${web}/cwd`));
    const programFolder = coreFolder(readlinkSync(`/proc/${program.pid}/cwd`));
    const webBefore = entries(webFolder);
    const programBefore = entries(programFolder);
    // Only root can raise a hard limit of 0; without it, the limits above are what holds.
    const raised = raiseCoreLimit(web) && raiseCoreLimit(program.pid);
    if (!raised) t.diagnostic("the limits could not be raised from outside: the kills run under a limit of 0");

    process.kill(web, "SIGSEGV");
    await until(() => ended(web), 30000, "the web process to end");
    assert.deepEqual(added(webFolder, webBefore), [], "no core of the web process");

    // The program is killed too, unless its own crash came first: outside the driver,
    // WebKit may end it when the new web process's start goes wrong. A crash either way.
    if (program.exitCode === null && program.signalCode === null) {
      try {
        process.kill(program.pid, "SIGABRT");
      } catch {}
    }
    const end = await exited;
    assert.ok(["SIGABRT", "SIGTRAP"].includes(end.signal), `${JSON.stringify(end)}: ${program.log}`);
    assert.deepEqual(added(programFolder, programBefore), [], "no core of the program");
  });
});
