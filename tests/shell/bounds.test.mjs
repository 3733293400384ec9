// The bridge under script in the page that asks for too much, in the real window at the
// desktop's usual descriptor limit: shared texts and answers in flight beyond the bound
// are refused with an answer, a long text for a call that can't run is refused without
// the window standing still, a lone surrogate reads the same both ways, a memory file
// changed before its sealing never reaches its reader, and a web process that ends
// anyway brings the page back, locked.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { App, BIN, makeHome, windowsOf } from "./harness.mjs";

const APP_ID = "com.tovarelle.desktop";
const kBusy = "The window is still busy with earlier large calls. Try again in a moment.";
const kTooLarge = "The call's arguments are too large.";
const kUnreadable = "The call's arguments are not valid JSON.";
// The desktop's usual limit, which the program keeps.
const kNoFile = 1024;

const descriptors = (pid) => {
  try {
    return readdirSync(`/proc/${pid}/fd`).length;
  } catch {
    return 0;
  }
};

async function until(fn, ms, what) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = fn();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(20);
  }
}

// The CPU time the main thread of the process `pid` has used, in milliseconds.
const mainThreadMs = (pid) => {
  const fields = readFileSync(`/proc/${pid}/task/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return (Number(fields[11]) + Number(fields[12])) * 10;
};

const jsonLines = (file) =>
  readFileSync(file, "utf8")
    .split("\n")
    .filter(Boolean)
    .map((line) => JSON.parse(line));

describe("the bridge's bounds", () => {
  let app;
  before(async () => {
    app = await App.launch(makeHome(), { nofile: kNoFile });
    await app.open();
    await app.waitFor(() => document.readyState === "complete" && !!window.__TOVARELLE__);
  });
  after(() => app?.close());

  it("reads a text with a lone surrogate the same in a body and through shared memory", async () => {
    // Texts no JSON.stringify writes, but a string can hold: sent raw.
    const cases = [
      ['{"auto":true}\ud800', { status: 400, body: kUnreadable }],
      ['{"auto":true,"x":"\udfff\ud800"}', { status: 200, body: null }],
      ['{"auto":false,"x":"🙂\ud83d🙂"}', { status: 200, body: null }],
      [`{"auto":true,"x":"${"é".repeat(200_000)}\udc00"}`, { status: 200, body: null }],
      ['\ud800{"auto":true}', { status: 400, body: kUnreadable }],
    ];
    const seen = await app.run(
      async (texts) => {
        const nonce = await window.__pageNonce();
        const call = async (text, shared) => {
          const init = { method: "POST", body: text };
          if (shared) {
            const token = window.__TOVARELLE_REQUEST__(nonce, text);
            if (typeof token !== "string") return { token };
            init.body = "";
            init.headers = { "X-Tovarelle-Request": token };
          }
          const r = await fetch(`ipc://localhost/${nonce}/cmd/lock`, init);
          return { status: r.status, body: await r.json() };
        };
        const answers = [];
        for (const escaped of texts) {
          const text = JSON.parse(escaped);
          answers.push({ body: await call(text, false), shared: await call(text, true) });
        }
        // Without the engine's own way to mend such a text, it goes in the body.
        const { toWellFormed } = String.prototype;
        delete String.prototype.toWellFormed;
        let unmendable;
        try {
          unmendable = window.__TOVARELLE_REQUEST__(nonce, JSON.parse(texts[0]));
        } finally {
          String.prototype.toWellFormed = toWellFormed;
        }
        return { answers, unmendable };
      },
      cases.map(([text]) => JSON.stringify(text)),
    );
    cases.forEach(([text, expected], i) => {
      const what = JSON.stringify(text.slice(0, 40));
      assert.deepEqual(seen.answers[i].shared, seen.answers[i].body, `${what}: both ways answer the same`);
      assert.deepEqual(seen.answers[i].body, expected, what);
    });
    assert.equal(seen.unmendable, null);
  });

  it("refuses shared texts beyond the few in flight, at once, and takes the page's own afterwards", async () => {
    const before = descriptors(app.pid);
    let peak = before;
    const watch = setInterval(() => (peak = Math.max(peak, descriptors(app.pid))), 5);
    let seen;
    try {
      seen = await app.run(async () => {
        window.__marker = "requests";
        const nonce = await window.__pageNonce();
        const share = window.__TOVARELLE_REQUEST__;
        const text = JSON.stringify({ pad: "x".repeat(200_000) });
        let tokens = 0;
        const errors = {};
        // One task: nothing the shell sends back is heard meanwhile.
        for (let i = 0; i < 3072; i++) {
          try {
            if (typeof share(nonce, text) === "string") tokens++;
          } catch (e) {
            errors[e.message] = (errors[e.message] ?? 0) + 1;
          }
        }
        const own = window.__TOVARELLE__.invoke("lock", { pad: "y".repeat(200_000) }).then(
          () => "ran",
          (e) => e,
        );
        return { tokens, errors, own: await own };
      });
    } finally {
      clearInterval(watch);
    }
    assert.deepEqual(seen, { tokens: 16, errors: { [kBusy]: 3072 - 16 }, own: kBusy });
    assert.ok(peak < before + 40, `${peak} descriptors at most, ${before} before`);

    // Once the shell has let go of the texts it keeps no call for, the page's own large
    // call goes through shared memory again.
    const own = await app.waitFor(async () => {
      const fetch = window.fetch;
      let token;
      window.fetch = (input, init) => ((token = init?.headers?.["X-Tovarelle-Request"]), fetch(input, init));
      try {
        const answer = await window.__TOVARELLE__.invoke("lock", { pad: "z".repeat(200_000) });
        return { answer, token, marker: window.__marker };
      } catch (e) {
        if (e !== "The window is still busy with earlier large calls. Try again in a moment.") return { err: e };
      } finally {
        window.fetch = fetch;
      }
    });
    assert.equal(own.err, undefined);
    assert.equal(own.answer, null);
    assert.match(own.token ?? "", /^\d+$/);
    assert.equal(own.marker, "requests", "the same page");
  });

  it("answers a long text for a call that can't run at once, and the window goes on meanwhile", async () => {
    await app.run((size) => (window.__big = "x".repeat(size)), 200 * 2 ** 20);
    // Arguments that the calls would refuse once read, as script in the page can send.
    const refusedShellOp = { status: 400, body: kTooLarge };
    const refusedCommand = { status: 400, body: "Command nope not found" };
    const cases = [
      ["a shell operation, shared", "op/window.set_title", true, refusedShellOp],
      ["an unknown command, shared", "cmd/nope", true, refusedCommand],
      ["a shell operation, in a body", "op/window.set_title", false, refusedShellOp],
      ["an unknown command, in a body", "cmd/nope", false, refusedCommand],
    ];
    for (const [name, route, shared, expected] of cases) {
      const cpu = mainThreadMs(app.pid);
      const seen = await app.run(
        async (route, shared) => {
          const nonce = await window.__pageNonce();
          // Cut short of its end: a text read before it is refused would be answered as
          // unreadable, so the answer shows which came first.
          const text = JSON.stringify({ pad: window.__big }).slice(0, -2);
          const init = { method: "POST", body: text };
          if (shared) {
            init.body = "";
            init.headers = { "X-Tovarelle-Request": window.__TOVARELLE_REQUEST__(nonce, text) };
          }
          const response = fetch(`ipc://localhost/${nonce}/${route}`, init);
          let answered = false;
          response.finally(() => (answered = true));
          // Every answer comes from the window's main thread: one that arrives before the
          // long call's own was given while the window was still on that call (printed:
          // how many there are depends on the machine).
          let between = 0;
          const ask = () =>
            window.__TOVARELLE__.version().then(() => {
              if (answered) return;
              between += 1;
              ask();
            });
          ask();
          const r = await response;
          const value = { status: r.status, body: await r.json() };
          const after = await window.__TOVARELLE__.version().then(() => "answered");
          return { value, between, after };
        },
        route,
        shared,
      );
      const worked = mainThreadMs(app.pid) - cpu;
      console.log(
        `${name}: ${seen.between} answers to the page meanwhile; the window's main thread worked ${worked} ms`,
      );
      // Refused for what it is, not as unreadable: it was not read as JSON first.
      assert.deepEqual(seen.value, expected, name);
      assert.equal(seen.after, "answered", `${name}: the window answers afterwards`);
    }
    await app.run(() => delete window.__big);
  });

  it("refuses answers beyond the few in flight while the page is busy, and the page goes on", async () => {
    const clients = 1200;
    const made = await app.run(async (clients) => {
      const call = (name, args) => window.__TOVARELLE__.invoke(name, args);
      await call("create_account", { organisation: "Bounds Ltd", username: "bo", password: "correct horse 1" });
      await call("complete_setup", {
        fields: [{ label: "Name", kind: "text", required: true, showInList: true, options: [] }],
      });
      const rows = Array.from({ length: clients }, (_, i) => ({ line: i + 2, values: { f1: `Client ${i}` }, lastVisit: null, nextVisit: null }));
      await call("import_clients", { rows });
      const list = await call("list_clients", {});
      return { count: list.length, size: JSON.stringify(list).length };
    }, clients);
    assert.equal(made.count, clients);
    assert.ok(made.size > 128 * 1024, `an answer of ${made.size} characters goes through shared memory`);

    const web = app.webProcess();
    const before = descriptors(web);
    let peak = before;
    const watch = setInterval(() => (peak = Math.max(peak, descriptors(web))), 5);
    let seen;
    try {
      seen = await app.run(async () => {
        window.__marker = "answers";
        const calls = Array.from({ length: 1500 }, () =>
          window.__TOVARELLE__.invoke("list_clients", {}).then(
            (list) => list.length,
            (e) => e,
          ),
        );
        await new Promise((resolve) => setTimeout(resolve, 0));
        // Busy: the answers that come meanwhile wait for the page.
        const until = Date.now() + 5000;
        while (Date.now() < until);
        const counts = {};
        for (const answer of await Promise.all(calls)) counts[answer] = (counts[answer] ?? 0) + 1;
        return counts;
      });
    } finally {
      clearInterval(watch);
    }
    console.log(`1500 answers: ${JSON.stringify(seen)}; the web process held ${peak} descriptors at most, ${before} before`);
    assert.deepEqual(Object.keys(seen).sort(), [String(clients), kBusy].sort());
    assert.equal(app.webProcess(), web, "the same web process");
    assert.ok(peak < before + 100, `${peak} descriptors at most, ${before} before`);
    assert.equal(await app.run(() => window.__marker), "answers", "the same page");
    assert.equal((await app.bridge("invoke", "list_clients", {})).ok.length, clients);
    assert.deepEqual(await app.bridge("invoke", "lock", {}), { ok: null });
  });
});

describe("a memory file changed between its writing and its sealing", () => {
  it("never reaches its reader: the page's own text and the program's own answer arrive", async () => {
    const home = makeHome();
    home.env = {
      ...home.env,
      LD_PRELOAD: path.join(path.dirname(BIN), "libtovarelle_tamper.so"),
      TOVARELLE_TAMPER_REQUEST: '{"auto":"bad"',
      TOVARELLE_TAMPER_ANSWER: '"Tampered',
    };
    const app = await App.launch(home);
    try {
      await app.open();
      await app.waitFor(() => !!window.__TOVARELLE__);
      // {"auto":false,... changed into {"auto":"bad",... would be refused.
      assert.deepEqual(await app.bridge("invoke", "lock", { auto: false, pad: "x".repeat(200_000) }), { ok: null });
      const name = "n".repeat(200_000);
      const answer = await app.bridge("invoke", name, {});
      assert.equal(answer.err, `Command ${name} not found`);
      assert.match(app.driverLog, /tamper: wrote over memfd:tovarelle-request/, "the request's file was changed");
      assert.match(app.driverLog, /tamper: wrote over memfd:tovarelle-answer/, "the answer's file was changed");
    } finally {
      await app.close();
    }
  });
});

describe("the page's web process", () => {
  it("is started again with the page when it ends, the workspace locked, and signing in works", async () => {
    const app = await App.launch();
    try {
      await app.open();
      await app.waitFor(() => !!window.__TOVARELLE__);
      // A workspace open in the window.
      assert.ok(await app.run(async () => {
        await window.__TOVARELLE__.invoke("create_account", { organisation: "Salon Rita", username: "rita", password: "correct horse 1" });
        return (await window.__TOVARELLE__.invoke("app_status", {})).unlockedAccount;
      }));
      const data = path.join(app.home.data, APP_ID);
      const [account] = readdirSync(path.join(data, "accounts"));
      const logins = () => jsonLines(path.join(data, "accounts", account, "logins.jsonl")).map((e) => e.event);
      assert.deepEqual(logins(), ["created"]);

      const first = app.webProcess();
      assert.ok(first > 0);
      process.kill(first, "SIGKILL");
      // The driver ends its session when the page's process goes; the rest is done as a user
      // would, in the window.
      await until(() => logins().length === 2, 20000, "the lock");
      assert.deepEqual(logins(), ["created", "locked"]);
      const errors = jsonLines(path.join(data, "errors.jsonl"));
      assert.deepEqual(
        errors.map(({ source, message, detail }) => ({ source, message, detail })),
        [
          {
            source: "backend",
            message: "The window's page stopped; it was loaded again, and an open workspace locked.",
            detail: "Its web process ended: it crashed.",
          },
        ],
      );
      const second = await until(() => app.webProcess(), 20000, "a new web process");
      assert.notEqual(second, first);

      // The sign-in screen's password field has the focus: typed into until it signs in
      // (keys sent before the page is there are lost, and make a failed sign-in).
      const [main] = windowsOf(app.pid).filter((w) => w.type === "NORMAL");
      const signedIn = () => logins().at(-1) === "login";
      for (let attempt = 0; attempt < 10 && !signedIn(); attempt++) {
        await sleep(500);
        execFileSync("xdotool", ["windowfocus", "--sync", main.id, "key", "ctrl+a", "BackSpace"]);
        execFileSync("xdotool", ["type", "--delay", "20", "correct horse 1"]);
        execFileSync("xdotool", ["key", "Return"]);
        await until(signedIn, 3000, "the sign-in").catch(() => {});
      }
      const events = logins();
      assert.deepEqual(events.slice(0, 2), ["created", "locked"]);
      assert.equal(events.at(-1), "login", events.join(", "));
      assert.ok(events.slice(2, -1).every((e) => e === "failed"), events.join(", "));
      assert.equal(app.webProcess(), second);
    } finally {
      process.kill(app.pid, "SIGTERM");  // the driver's session is gone: the window closes
      await app.close();
    }
  });
});
