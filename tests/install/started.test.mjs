// An installed or unpacked program (TOVARELLE_BIN) under Xvfb, with its desktop entry
// (TOVARELLE_DESKTOP_ENTRY): it reaches its first screen, and its window's class is the
// entry's StartupWMClass, by which the desktop puts the window under the entry's icon;
// its web process runs the shell's helper from the installed library folder.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { App, BIN, windowsNamed } from "../shell/harness.mjs";

const entry = readFileSync(process.env.TOVARELLE_DESKTOP_ENTRY, "utf8");

describe(`the program at ${BIN}`, () => {
  let app;
  before(async () => {
    app = await App.launch();
    await app.open();
  });
  after(() => app?.close());

  it("shows its first screen", async () => {
    await app.waitFor(() => document.querySelector("h1")?.textContent === "Welcome to Tovarelle", 20_000);
  });

  it("runs its helper in the web process, from beside the installed program", () => {
    const web = readdirSync("/proc").filter((p) => {
      if (!/^\d+$/.test(p)) return false;
      try {
        const stat = readFileSync(`/proc/${p}/stat`, "utf8");
        return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]) === app.pid;
      } catch {
        return false;
      }
    });
    const maps = web.map((p) => readFileSync(`/proc/${p}/maps`, "utf8")).join("");
    const helper = path.resolve(path.dirname(BIN), "../lib/tovarelle/web-extension/libtovarelle-web.so");
    assert.ok(maps.includes(helper), `no web process of ${app.pid} maps ${helper}`);
  });

  it("has the window class its desktop entry names", () => {
    const wmClass = entry.match(/^StartupWMClass=(.*)$/m)?.[1];
    assert.ok(wmClass, "the entry names a window class");
    const [id] = windowsNamed("^Tovarelle$");
    assert.ok(id, "the window is shown");
    const prop = execFileSync("xprop", ["-id", id, "WM_CLASS"], { encoding: "utf8" }).trim();
    assert.equal(prop, `WM_CLASS(STRING) = "${wmClass}", "${wmClass}"`);
  });
});
