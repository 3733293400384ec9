// A tovarelle-pipe process with its own temporary data directory: the real
// native side, driven one JSON line per call.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";

export class Pipe {
  /** `home`: a directory to use (and keep) instead of a new temporary one. */
  constructor(path, home = null) {
    this.ownsHome = home === null;
    this.home = home ?? mkdtempSync(join(tmpdir(), "tovarelle-e2e-"));
    this.nextId = 1;
    this.pending = new Map();
    this.eventHandlers = new Set();
    this.stderr = "";
    this.proc = spawn(path, [], {
      stdio: ["pipe", "pipe", "pipe"],
      env: {
        ...process.env,
        HOME: this.home,
        XDG_DATA_HOME: join(this.home, "data"),
        XDG_CONFIG_HOME: join(this.home, "config"),
        XDG_CACHE_HOME: join(this.home, "cache"),
        LANG: "en_US.UTF-8",
        NO_COLOR: "1",
      },
    });
    this.proc.stderr.on("data", (chunk) => (this.stderr += chunk));
    this.exited = new Promise((resolve) => this.proc.on("exit", resolve));
    createInterface({ input: this.proc.stdout }).on("line", (line) => this.onLine(line));
  }

  onLine(line) {
    const message = JSON.parse(line);
    if (message.event !== undefined) {
      for (const handler of this.eventHandlers) handler(message.event, message.payload);
      return;
    }
    const call = this.pending.get(message.id);
    if (!call) return;
    this.pending.delete(message.id);
    if ("ok" in message) call.resolve({ ok: true, value: message.ok });
    else call.resolve({ ok: false, value: message.err });
  }

  /** Resolves with {ok, value}: value is the result, or the error text. */
  call(cmd, args = {}) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.proc.stdin.write(JSON.stringify({ id, cmd, args }) + "\n");
    });
  }

  /** The result, or a thrown Error with the error text. */
  async ok(cmd, args = {}) {
    const answer = await this.call(cmd, args);
    if (!answer.ok) throw new Error(`${cmd} failed: ${answer.value}`);
    return answer.value;
  }

  onEvent(handler) {
    this.eventHandlers.add(handler);
  }

  async close() {
    this.proc.stdin.end();
    const timer = setTimeout(() => this.proc.kill("SIGKILL"), 5000);
    await this.exited;
    clearTimeout(timer);
    if (this.ownsHome) rmSync(this.home, { recursive: true, force: true });
  }
}
