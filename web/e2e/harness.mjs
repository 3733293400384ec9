// One flow's world: a fresh tovarelle-pipe, a fresh Chromium profile, and the
// built page served from web/dist under the window's content security policy.
// The page's bridge is replaced by a binding that forwards every call to the
// pipe and every native event back; this exists only here, never in the bundle.
import { createHash } from "node:crypto";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { chromium } from "playwright-core";
import { Pipe } from "./pipe.mjs";

export const kOrigin = "http://tovarelle.test";

/**
 * The policy the window sends with every page file (src/shell/app_config.cpp): the
 * page's own files and the command channel, with the digests of its scripts, the lazily loaded ones first and
 * the main module last, as the build embeds them.
 */
export function windowPolicy(distDir) {
  const main = readFileSync(join(distDir, "index.html"), "utf8").match(/<script[^>]* src="([^"]+)"/)?.[1];
  const scripts = readdirSync(join(distDir, "assets"))
    .filter((name) => name.endsWith(".js"))
    .map((name) => `/assets/${name}`)
    .sort();
  const digest = (key) => `'sha256-${createHash("sha256").update(readFileSync(join(distDir, key))).digest("base64")}'`;
  const ordered = [...scripts.filter((key) => key !== main), ...scripts.filter((key) => key === main)];
  return (
    `default-src 'self' ipc:; script-src 'self' ${ordered.map(digest).join(" ")}; ` +
    "style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self' data:"
  );
}
const kTypes = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };

// Runs in the page before its own scripts: the same shape as the shell's
// window.__TOVARELLE__, every rejection a text.
function testBridge() {
  const handlers = new Map();
  let nextSub = 1;
  const call = async (kind, name, args) => {
    const answer = await window.__tovCall({ kind, name, args: args ?? {} });
    if (!answer.ok) throw answer.value;
    return answer.value;
  };
  window.__tovDeliver = (event, payload) => {
    for (const [, entry] of handlers) if (entry.event === event) entry.handler(payload);
  };
  Object.defineProperty(window, "__TOVARELLE__", {
    value: Object.freeze({
      invoke: (cmd, args) => call("cmd", cmd, args),
      listen: async (event, handler) => {
        const sub = nextSub++;
        handlers.set(sub, { event, handler });
        await call("op", "event.listen", { event });
        return async () => {
          handlers.delete(sub);
          await call("op", "event.unlisten", { sub });
        };
      },
      version: () => call("op", "app.version"),
      setTitle: (title) => call("op", "window.set_title", { title }),
      setTheme: (theme) => call("op", "window.set_theme", { theme }),
      message: (text, o) => call("op", "dialog.message", { ...o, text }),
      confirm: (text, o) => call("op", "dialog.confirm", { ...o, text }),
      openFile: (o) => call("op", "dialog.open", o),
      saveFile: (o) => call("op", "dialog.save", o),
      openUrl: (url) => call("op", "opener.open_url", { url }),
    }),
  });
}

export class World {
  static async open({ pipePath, distDir, chromiumPath, clock = false }) {
    const world = new World();
    world.pipe = new Pipe(pipePath);
    world.distDir = distDir;
    world.policy = windowPolicy(distDir);
    world.calls = []; // every native command the page sent: {cmd, args}
    world.ops = []; // every shell operation: {name, args}
    world.listeners = 0;
    // What the native dialogs answer; a flow sets them before it clicks.
    world.dialogs = { confirm: true, open: null, save: null };
    world.failures = []; // page errors, console errors, policy violations
    world.profile = mkdtempSync(join(tmpdir(), "tovarelle-chromium-"));
    world.context = await chromium.launchPersistentContext(world.profile, {
      executablePath: chromiumPath,
      headless: true,
      args: [
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
      env: { ...process.env, LANG: "en_US.UTF-8", NO_COLOR: "1" },
      viewport: { width: 1280, height: 820 },
      locale: "en-US",
    });
    const context = world.context;
    await context.route("**/*", (route) => world.serve(route));
    await context.exposeBinding("__tovCall", (_source, request) => world.onCall(request));
    await context.addInitScript(testBridge);
    world.page = context.pages()[0] ?? (await context.newPage());
    world.page.on("pageerror", (e) => world.failures.push(`page error: ${e.message}`));
    world.page.on("console", (m) => {
      if (m.type() === "error") world.failures.push(`console: ${m.text()}`);
    });
    world.pipe.onEvent((event, payload) => world.emit(event, payload));
    if (clock) await world.page.clock.install();
    return world;
  }

  serve(route) {
    const url = new URL(route.request().url());
    if (url.origin !== kOrigin) return route.abort("blockedbyclient");
    const path = url.pathname === "/" ? "/index.html" : url.pathname;
    const file = normalize(join(this.distDir, path));
    if (!file.startsWith(this.distDir)) return route.fulfill({ status: 404 });
    let body;
    try {
      body = readFileSync(file);
    } catch {
      return route.fulfill({ status: 404 });
    }
    return route.fulfill({
      status: 200,
      body,
      headers: {
        "content-type": kTypes[extname(file)] ?? "application/octet-stream",
        "content-security-policy": this.policy,
      },
    });
  }

  async onCall({ kind, name, args }) {
    if (kind === "cmd") {
      this.calls.push({ cmd: name, args });
      return this.pipe.call(name, args);
    }
    this.ops.push({ name, args });
    switch (name) {
      case "event.listen":
        this.listeners++;
        return { ok: true, value: null };
      case "event.unlisten":
        this.listeners--;
        return { ok: true, value: null };
      case "app.version":
        return { ok: true, value: "1.4.0" };
      case "dialog.confirm":
        return { ok: true, value: this.dialogs.confirm };
      case "dialog.open":
        return { ok: true, value: this.dialogs.open };
      case "dialog.save":
        return { ok: true, value: this.dialogs.save };
      default:
        return { ok: true, value: null };
    }
  }

  /** A native event, delivered to the page's subscriptions. */
  async emit(event, payload = null) {
    await this.page.evaluate(([e, p]) => window.__tovDeliver(e, p), [event, payload]).catch(() => {});
  }

  async goto() {
    await this.page.goto(`${kOrigin}/`);
  }

  callsOf(cmd) {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  async close() {
    await this.context.close().catch(() => {});
    rmSync(this.profile, { recursive: true, force: true });
    await this.pipe.close();
  }
}
