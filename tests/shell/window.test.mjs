// The real program in its window, driven through WebKitWebDriver: the embedded page, the
// bridge, the content security policy, the navigation rules, the URL opener, the
// window's size and a reload in the middle of calls.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { App, OUT_DIR, START_PAGE, windowsNamed } from "./harness.mjs";

const POLICY_START =
  "default-src 'self' ipc:; script-src 'self' 'sha256-";
const POLICY_END = "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self' data:";
const PIXEL_PNG =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";

describe("the window", () => {
  let app;
  before(async () => {
    app = await App.launch();
    await app.open();
  });
  after(() => app?.close());

  it("shows the page from the embedded table under our scheme", async () => {
    const page = await app.run(async () => {
      const index = await fetch("/index.html");
      const html = await index.text();
      const script = html.match(/src="([^"]+\.js)"/)[1];
      const js = await fetch(script);
      const missing = await fetch("/assets/missing.js");
      return {
        href: location.href,
        title: document.title,
        root: !!document.getElementById("root"),
        resources: [...document.querySelectorAll("script[src], link[href]")].map((e) => e.src || e.href),
        stylesheetRules: [...document.styleSheets].reduce((n, s) => n + s.cssRules.length, 0),
        index: [index.status, index.headers.get("content-type"), index.headers.get("content-security-policy")],
        script: [js.status, js.headers.get("content-type")],
        missing: missing.status,
      };
    });
    assert.equal(page.href, START_PAGE);
    assert.equal(page.title, "Tovarelle");
    assert.ok(page.root);
    assert.ok(page.resources.length > 0);
    for (const url of page.resources) assert.match(url, /^tovarelle:\/\/app\//);
    assert.ok(page.stylesheetRules > 0, "the stylesheet applies");
    assert.equal(page.index[0], 200);
    assert.equal(page.index[1], "text/html; charset=utf-8");
    assert.ok(page.index[2].startsWith(POLICY_START) && page.index[2].endsWith(POLICY_END), page.index[2]);
    assert.deepEqual(page.script, [200, "text/javascript; charset=utf-8"]);
    assert.equal(page.missing, 404);
  });

  it("carries commands: results, error texts, unknown names", async () => {
    const cases = [
      [["lock", {}], { ok: null }],
      [["data_location", {}], { err: "The app is locked. Log in again." }],
      [["nope", {}], { err: "Command nope not found" }],
      [["Lock", {}], { err: "Command Lock not found" }],
      [[" lock", {}], { err: "Command  lock not found" }],
    ];
    for (const [args, expected] of cases) assert.deepEqual(await app.bridge("invoke", ...args), expected, args[0]);
    const invalid = await app.bridge("invoke", "lock", { auto: "yes" });
    assert.match(invalid.err, /^invalid args `auto` for command `lock`: /);
    // Calls run at once and each answer finds its own call.
    const many = await app.run(() =>
      Promise.all(
        Array.from({ length: 40 }, (_, i) =>
          window.__TOVARELLE__.invoke(i % 2 ? "lock" : "data_location", {}).then(
            (v) => v,
            (e) => e,
          ),
        ),
      ),
    );
    many.forEach((v, i) => assert.equal(v, i % 2 ? null : "The app is locked. Log in again."));
  });

  it("reaches every command of the program", async () => {
    const names = [
      "app_status", "create_account", "login", "recover_account", "change_password", "set_organisation",
      "delete_workspace", "lock", "login_history", "export_backup", "import_backup", "error_log",
      "clear_error_log", "log_ui_error", "data_location", "get_fields", "complete_setup", "add_field",
      "update_field", "set_field_archived", "reorder_fields", "list_clients", "save_client", "delete_clients",
      "import_clients", "list_visits", "add_visit", "plan_visit", "update_visit", "delete_visit",
      "complete_visit", "get_settings", "set_auto_lock_minutes", "set_visit_periods",
    ];
    // Without arguments and while locked each one answers without changing anything: a
    // result, a missing argument or the locked message, but never "not found".
    const answers = await app.run(
      (names) =>
        Promise.all(
          names.map((name) =>
            window.__TOVARELLE__.invoke(name, {}).then(
              () => "ok",
              (e) => (e.startsWith("invalid args `") ? "args" : e === "The app is locked. Log in again." ? "locked" : e),
            ),
          ),
        ),
      names,
    );
    const expected = names.map(() => "answers");
    const seen = answers.map((a) => (["ok", "args", "locked"].includes(a) ? "answers" : a));
    assert.deepEqual(seen, expected);
    assert.equal(answers[names.indexOf("app_status")], "ok");
    assert.equal(answers[names.indexOf("list_clients")], "locked");
  });

  it("grants exactly the shell operations the page uses", async () => {
    assert.deepEqual(await app.bridge("version"), { ok: "1.4.0" });
    // A name outside the access list, sent on the page's own channel with its nonce.
    const refused = await app.channel("op/fs.read_file", "{}");
    assert.deepEqual(refused, { status: 400, body: "The shell operation fs.read_file is not allowed." });
    assert.match((await app.bridge("setTheme", "blue")).err, /theme/);
    assert.match((await app.bridge("message", 7, { kind: "loud" })).err, /kind/);
  });

  it("confirms event subscriptions and ends them", async () => {
    const answer = await app.run(async () => {
      const unlisten = await window.__TOVARELLE__.listen("session-locked", () => {});
      const type = typeof unlisten;
      await unlisten();
      await unlisten();  // twice is harmless
      return type;
    });
    assert.equal(answer, "function");
  });

  it("sets the window's title and theme", async () => {
    assert.deepEqual(await app.bridge("setTitle", "Tovarelle (Test Org)"), { ok: null });
    assert.equal(windowsNamed("^Tovarelle \\(Test Org\\)$").length, 1);
    assert.deepEqual(await app.bridge("setTitle", "Tovarelle"), { ok: null });
    // The page's colour scheme follows the window's theme a moment later. The page is
    // given a theme of its own first: in its "system" theme it answers every change of the
    // colour scheme by handing the window back to the desktop's.
    await app.run(() => localStorage.setItem("tovarelle.theme", "light"));
    const dark = async (theme, expected) => {
      await app.bridge("setTheme", theme);
      await app.waitFor((expected) => matchMedia("(prefers-color-scheme: dark)").matches === expected, 10000, expected);
    };
    await dark("dark", true);
    await dark("light", false);
    await dark(null, false); // the desktop's default under Xvfb is light
    await app.run(() => localStorage.removeItem("tovarelle.theme"));
  });

  it("applies the content security policy", async () => {
    const seen = await app.run(
      (pixel) =>
        new Promise((resolve) => {
          const violations = [];
          document.addEventListener("securitypolicyviolation", (e) =>
            violations.push(`${e.violatedDirective.replace(/-elem$/, "")} ${e.blockedURI.startsWith("https:") ? "remote" : e.blockedURI}`),
          );
          const inline = document.createElement("script");
          inline.textContent = "window.__inlineRan = true;";
          document.body.append(inline);
          const remote = document.createElement("script");
          remote.src = "https://calendar.google.com/remote.js";
          document.body.append(remote);
          const styled = document.createElement("div");
          styled.setAttribute("style", "color: rgb(1, 2, 3)");
          document.body.append(styled);
          const sheet = document.createElement("link");
          sheet.rel = "stylesheet";
          sheet.href = "https://calendar.google.com/remote.css";
          document.head.append(sheet);
          // Neither is a real font: only the remote one is a policy violation.
          for (const src of ["url(data:font/woff2;base64,AAAA)", "url(https://calendar.google.com/x.woff2)"])
            new FontFace("probe", src).load().catch(() => {});
          const images = {};
          for (const [name, src] of [["data", pixel], ["remote", "https://calendar.google.com/x.png"]]) {
            const img = new Image();
            img.onload = () => (images[name] = "loaded");
            img.onerror = () => (images[name] = "blocked");
            img.src = src;
          }
          setTimeout(
            () =>
              resolve({
                inlineRan: !!window.__inlineRan,
                color: getComputedStyle(styled).color,
                images,
                violations: [...new Set(violations)].sort(),
              }),
            700,
          );
        }),
      PIXEL_PNG,
    );
    assert.equal(seen.inlineRan, false, "an inline script is blocked");
    assert.equal(seen.color, "rgb(1, 2, 3)", "an inline style applies");
    assert.deepEqual(seen.images, { data: "loaded", remote: "blocked" });
    assert.deepEqual(seen.violations, ["font-src remote", "img-src remote", "script-src inline", "script-src remote", "style-src remote"]);
  });

  it("refuses navigation away from our pages and new windows", async () => {
    await app.run(() => {
      window.__marker = 1;
      window.__opened = window.open("tovarelle://app/index.html");
      location.href = "file:///etc/hostname";
    });
    await sleep(500);
    assert.deepEqual(
      await app.run(() => [location.href, window.__marker, window.__opened]),
      [START_PAGE, 1, null],
    );
  });

  it("opens calendar links only, with the default handler", async () => {
    const inScope = "https://calendar.google.com/calendar/render?action=TEMPLATE&text=Anna+%E2%80%93+Next+visit";
    assert.deepEqual(await app.bridge("openUrl", inScope), { ok: null });
    for (const url of [
      "https://evil.example/calendar/render",
      "http://calendar.google.com/calendar/render",
      "https://calendar.google.com.evil.example/",
      "https://user@calendar.google.com/",
      "mailto:someone@example.com",
      "javascript:alert(1)",
      "file:///etc/passwd",
      `https://calendar.google.com/calendar/render?text=${"a".repeat(200000)}`,
    ]) {
      const answer = await app.bridge("openUrl", url);
      assert.match(answer.err ?? "", /can't be opened/, url.slice(0, 80));
    }
    const file = app.home.openedUrls;
    const deadline = Date.now() + 10000;
    while (!existsSync(file) && Date.now() < deadline) await sleep(50);
    await sleep(300);
    assert.deepEqual(readFileSync(file, "utf8").split("\n").filter(Boolean), [inScope]);
  });

  it("can't be made smaller than 960 by 640", async () => {
    const small = await app.cmd("POST", "/window/rect", { width: 500, height: 400 });
    assert.ok(small.width >= 960 && small.height >= 640, JSON.stringify(small));
    const rect = await app.cmd("GET", "/window/rect");
    assert.ok(rect.width >= 960 && rect.height >= 640, JSON.stringify(rect));
    const back = await app.cmd("POST", "/window/rect", { width: 1280, height: 820 });
    assert.deepEqual([back.width, back.height], [1280, 820]);
  });

  it("keeps the bridge working after a reload in the middle of calls", async () => {
    await app.run(() => {
      window.__marker = 2;
      // A dialog left open (its answer is owed to this page) and commands under way.
      window.__TOVARELLE__.confirm("Left open across a reload", { title: "Reload test" });
      for (let i = 0; i < 50; i++) window.__TOVARELLE__.invoke("data_location", {});
      location.reload();
    });
    await app.waitFor(() => document.readyState === "complete" && window.__marker === undefined);
    assert.deepEqual(await app.bridge("invoke", "lock", {}), { ok: null });
    assert.deepEqual(await app.bridge("invoke", "data_location", {}), { err: "The app is locked. Log in again." });
    // Answer the old page's dialog: its answer is dropped, the new page is unaffected.
    const [dialog] = windowsNamed("^Reload test$");
    assert.ok(dialog, "the dialog is shown");
    execFileSync("xdotool", ["windowfocus", "--sync", dialog, "key", "Escape"]);
    for (let i = 0; i < 100 && windowsNamed("^Reload test$").length; i++) await sleep(50);
    assert.equal(windowsNamed("^Reload test$").length, 0, "the dialog closed");
    assert.deepEqual(await app.bridge("version"), { ok: "1.4.0" });
    assert.deepEqual(await app.bridge("invoke", "nope", {}), { err: "Command nope not found" });
  });

  it("answers the page from native dialogs", async () => {
    const answer = (method, args, title, key = "Return") => app.answerDialog(method, args, title, ["key", key]);
    assert.deepEqual(await answer("message", ["Saved.", { title: "Note", kind: "info" }], "Note"), { ok: null });
    // Enter takes the safe choice of a confirmation; Escape cancels it too.
    const confirm = ["Delete 3 clients?", { title: "Delete", kind: "warning", okLabel: "Delete", cancelLabel: "Keep" }];
    assert.deepEqual(await answer("confirm", confirm, "Delete"), { ok: false });
    assert.deepEqual(await answer("confirm", confirm, "Delete", "Escape"), { ok: false });

    // A name typed without the filter's extension gets it.
    const dir = mkdtempSync(path.join(app.home.root, "save-"));
    const filters = [{ name: "Backup", extensions: ["tovarellebackup"] }];
    const save = { title: "Save backup", filters, defaultPath: path.join(dir, "acme") };
    assert.deepEqual(await answer("saveFile", [save], "Save backup"), { ok: path.join(dir, "acme.tovarellebackup") });
    for (let i = 0; i < 100 && windowsNamed("^Save backup$").length; i++) await sleep(50);
    assert.deepEqual(windowsNamed("^Save backup$"), [], "no dialog is left open");
  });

  it("leaves a screenshot of the window", async () => {
    await app.open();
    await sleep(500);
    // Once the page has put its focus, nothing focused, no caret blinking: a page that
    // would not paint again by itself.
    await app.run(() => document.activeElement?.blur());
    await sleep(500);
    const file = path.join(OUT_DIR, "main-window.png");
    await app.screenshot(file);
    assert.ok(readFileSync(file).length > 1000);
    const timing = await app.run(() => performance.getEntriesByType("navigation")[0].loadEventEnd);
    console.log(`page load (navigation start to load end): ${Math.round(timing)} ms`);
  });
});

// The desktop's light and dark come from its XSETTINGS manager (xsettingsd here, on the
// test's display): the page's "system" theme follows it while the window runs.
describe("the desktop's theme", { skip: !hasXsettingsd() && "xsettingsd is not installed" }, () => {
  let app;
  let daemon;
  let config;
  const desktop = async (theme) => {
    writeFileSync(config, `Net/ThemeName "${theme}"\n`);
    if (!daemon) {
      daemon = spawn("xsettingsd", ["-c", config], { stdio: "ignore" });
      await sleep(300);
    } else daemon.kill("SIGHUP");
  };
  before(async () => {
    config = path.join(mkdtempSync(path.join(tmpdir(), "tovarelle-xsettings-")), "xsettingsd.conf");
    await desktop("Adwaita-dark");
    app = await App.launch();
    await app.open();
  });
  after(async () => {
    daemon?.kill();
    await app?.close();
    rmSync(path.dirname(config), { recursive: true, force: true });
  });

  it("shows it at start and follows its changes in the page's system theme", async () => {
    // The engine's colour scheme and what the page shows (its "dark" class) agree.
    const shows = (dark) =>
      app.waitFor(
        (dark) =>
          matchMedia("(prefers-color-scheme: dark)").matches === dark &&
          document.documentElement.classList.contains("dark") === dark,
        10000,
        dark,
      );
    await shows(true);
    await desktop("Adwaita");
    await shows(false);
    await desktop("Adwaita-dark");
    await shows(true);
  });
});

function hasXsettingsd() {
  try {
    execFileSync("sh", ["-c", "command -v xsettingsd"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}
