// The page's command channel in the real window: answers as bytes, a call whose
// arguments can't be read, who is heard (the live page load's nonce, the top frame of
// our page) and what a flood of made-up nonces leaves behind.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { App } from "./harness.mjs";

const kRefused = { status: 403, body: "The call was refused." };
const kUnreadable = { status: 400, body: "The call's arguments are not valid JSON." };
const kNotObject = { status: 400, body: "The arguments must be an object." };

function residentKiB(pid) {
  return Number(readFileSync(`/proc/${pid}/status`, "utf8").match(/^VmRSS:\s+(\d+) kB$/m)[1]);
}

describe("the command channel", () => {
  let app;
  before(async () => {
    app = await App.launch();
    await app.open();
    await app.waitFor(() => document.readyState === "complete");
  });
  after(() => app?.close());

  it("carries names and answers beyond ASCII unchanged", async () => {
    for (const name of ["nopé", "a/b", "100%", "x?y#z", "Ünïcødé 🙂", "tab\there"])
      assert.deepEqual(await app.bridge("invoke", name, {}), { err: `Command ${name} not found` }, name);
    const title = "Tovarelle (Kalniņa & Co 🙂)";
    assert.deepEqual(await app.bridge("setTitle", title), { ok: null });
    assert.deepEqual(await app.bridge("setTitle", "Tovarelle"), { ok: null });
  });

  it("answers every call whose arguments can't be read", async () => {
    const cases = [
      ['{"auto":"\\ud800"}', kUnreadable], // a lone surrogate, as JSON.stringify writes it
      ["not json", kUnreadable],
      ["", kUnreadable],
      ['{"auto":true} {}', kUnreadable],
      ['{"auto":', kUnreadable],
      // Nested far deeper than any call, with a member after it.
      [`{"auto":${"[".repeat(100_000)}${"]".repeat(100_000)},"x":1}`, kUnreadable],
      [`{"auto":${"[".repeat(513)}${"]".repeat(513)}}`, kUnreadable],
      // A NUL byte after the value is text after it, as any other.
      ['{"auto":true}\u0000 not JSON ]]]', kUnreadable],
      ["{}\u0000", kUnreadable],
      ["[1, 2]", kNotObject],
      ['"lock"', kNotObject],
      ["null", kNotObject],
    ];
    for (const [body, expected] of cases) assert.deepEqual(await app.channel("cmd/lock", body), expected, body);
    for (const route of ["cmd/app_status", "op/app.version"])
      assert.deepEqual(await app.channel(route, "{}\u0000 not JSON ]]]"), kUnreadable, route);
    // The same through the page's bridge: the promise settles.
    assert.deepEqual(await app.bridge("invoke", "lock", { auto: "\ud800" }), { err: kUnreadable.body });
    assert.deepEqual(await app.bridge("message", "\udfff"), { err: kUnreadable.body });
    assert.deepEqual(await app.bridge("invoke", "lock", {}), { ok: null });
  });

  it("hands a large answer over through shared memory, unchanged", async () => {
    // A workspace whose client list is far above the size that goes through shared
    // memory, with letters of every UTF-8 length in it.
    const made = await app.run(async () => {
      const call = (name, args) => window.__TOVARELLE__.invoke(name, args);
      await call("create_account", { organisation: "Shared Ltd", username: "sam", password: "correct horse 1" });
      await call("complete_setup", {
        fields: [{ label: "Name", kind: "text", required: true, showInList: true, options: [] }],
      });
      const rows = Array.from({ length: 2000 }, (_, i) => ({
        line: i + 2,
        values: { f1: `Kalniņa 🙂 ${"é".repeat(i % 7)} client ${i} ${"x".repeat(100)}` },
        lastVisit: null,
        nextVisit: null,
      }));
      return (await call("import_clients", { rows })).imported;
    });
    assert.equal(made, 2000);

    const seen = await app.run(async () => {
      const fetch = window.fetch;
      const responses = [];
      window.fetch = async (input, init) => {
        const r = await fetch(input, init);
        responses.push({ token: r.headers.get("X-Tovarelle-Body"), body: (await r.clone().text()).length });
        return r;
      };
      try {
        const list = await window.__TOVARELLE__.invoke("list_clients", {});
        const small = await window.__TOVARELLE__.invoke("data_location", {});
        return { names: list.map((c) => c.f1), small: small !== null && small !== undefined, responses };
      } finally {
        window.fetch = fetch;
      }
    });
    assert.equal(seen.names.length, 2000);
    for (let i = 0; i < 2000; i++)
      assert.equal(seen.names[1999 - i], `Kalniņa 🙂 ${"é".repeat(i % 7)} client ${i} ${"x".repeat(100)}`);
    assert.ok(seen.small);
    const [list, small] = seen.responses;
    assert.match(list.token ?? "", /^\d+$/, "the list came through shared memory");
    assert.equal(list.body, 0);
    assert.equal(small.token, null, "a small answer stays in the response");
    assert.ok(small.body > 0);

    // Answers asked for by a page that is then reloaded are dropped; the new page's come.
    await app.run(() => {
      for (let i = 0; i < 5; i++) window.__TOVARELLE__.invoke("list_clients", {});
      location.reload();
    });
    await app.waitFor(() => document.readyState === "complete" && !!window.__TOVARELLE__);
    const count = await app.run(async () => (await window.__TOVARELLE__.invoke("list_clients", {})).length);
    assert.equal(count, 2000);
    assert.deepEqual(await app.bridge("invoke", "lock", {}), { ok: null });
  });

  it("takes a large request through shared memory, unchanged, and a small one in its body", async () => {
    // Runs on the workspace of the shared answer's test. Letters of every UTF-8 length,
    // and a row the import refuses, so that its answer shows the rows were read in order.
    const seen = await app.run(async () => {
      const { accounts } = await window.__TOVARELLE__.invoke("app_status", {});
      await window.__TOVARELLE__.invoke("login", { accountId: accounts[0].id, username: "sam", password: "correct horse 1" });
      const fetch = window.fetch;
      const requests = [];
      window.fetch = (input, init) => {
        requests.push({ url: String(input), token: init?.headers?.["X-Tovarelle-Request"] ?? null, body: init?.body?.length });
        return fetch(input, init);
      };
      const value = (i) => `request ${i} a ņé €日 🙂𝄞 ${"ā".repeat(i % 5)}${"x".repeat(80)}`;
      const rows = Array.from({ length: 3000 }, (_, i) => ({
        line: i + 2,
        values: { f1: i === 1234 ? "" : value(i) },
        lastVisit: null,
        nextVisit: null,
      }));
      try {
        const call = (name, args) => window.__TOVARELLE__.invoke(name, args);
        const summary = await call("import_clients", { rows });
        const fields = await call("get_fields", { includeArchived: false });
        const list = await call("list_clients", {});
        const names = list.map((c) => c.f1).filter((n) => n.startsWith("request ")).reverse();
        const expected = rows.filter((_, i) => i !== 1234).map((r) => r.values.f1);
        return {
          summary,
          fields: fields.length,
          same: JSON.stringify(names) === JSON.stringify(expected),
          size: JSON.stringify({ rows }).length,
          requests: requests.slice(0, 2),
        };
      } catch (e) {
        return { failed: e };
      } finally {
        window.fetch = fetch;
      }
    });
    assert.equal(seen.failed, undefined);
    assert.deepEqual(seen.summary, { skipped: 1, imported: 2999, problems: ["Line 1236: Name is required."] });
    assert.equal(seen.fields, 1);
    assert.ok(seen.same, "the names arrived as they were sent");
    assert.ok(seen.size > 3 * 128 * 1024, `${seen.size} characters`);
    const [large, small] = seen.requests;
    assert.match(large.url, /\/cmd\/import_clients$/);
    assert.match(large.token ?? "", /^\d+$/, "the rows went through shared memory");
    assert.equal(large.body, 0);
    assert.equal(small.token, null, "a small request keeps its body");
    assert.equal(small.body, JSON.stringify({ includeArchived: false }).length);
  });

  it("takes a shared request's text before or after its call, and refuses one it can't take", async () => {
    const seen = await app.run(async () => {
      const nonce = await window.__pageNonce();
      const share = window.__TOVARELLE_REQUEST__;
      const text = JSON.stringify({ rows: [] });
      let answered = 0;
      const call = async (token, body = "") => {
        const r = await fetch(`ipc://localhost/${nonce}/cmd/import_clients`, {
          method: "POST",
          body,
          headers: { "X-Tovarelle-Request": token },
        });
        return { status: r.status, body: await r.json(), order: answered++ };
      };
      // Beside each call, one for a text that never comes, which the bridge answers at its
      // own time-out: a call answered before that one did not wait for its text.
      const timeOuts = [];
      const send = async (token, body = "") => {
        const timeOut = { over: false };
        timeOuts.push(call(String(888_888_000 + timeOuts.length)).finally(() => (timeOut.over = true)));
        const { status, body: answer } = await call(token, body);
        return { status, body: answer, slow: timeOut.over };
      };
      const used = share(nonce, text);
      const elsewhere = share("0123456789abcdef0123456789abcdef", text);  // not the live nonce
      const twice = share(nonce, text);
      const seen = {
        descriptor: (({ writable, enumerable, configurable }) => ({ writable, enumerable, configurable }))(
          Object.getOwnPropertyDescriptor(window, "__TOVARELLE_REQUEST__"),
        ),
        listed: Object.keys(window).includes("__TOVARELLE_REQUEST__"),
        notText: [share(nonce, 5), share(5, text), share(nonce)],
        first: await send(used),
        again: await send(used),
        elsewhere: await send(elsewhere),
        withBody: await send(twice, text),
        afterBody: await send(twice),
        cases: await Promise.all(["", "abc", "0", "01", "1e3", "-1", "99999999999999999999"].map((t) => send(t))),
      };
      // Texts no call takes: the oldest goes once a few are kept.
      const kept = Array.from({ length: 9 }, () => share(nonce, text));
      // A call that comes before its text (the next token the helper writes) waits for it.
      const early = send(String(Number(kept[8]) + 1));
      await new Promise((resolve) => setTimeout(resolve, 300));
      share(nonce, text);
      seen.early = await early;
      seen.keptFirst = await send(kept[0]);
      seen.keptLast = await send(kept[8]);
      // Calls waiting for texts that never come: the oldest is refused once a few wait, and a
      // second call for the same text at once.
      await Promise.all(timeOuts);
      const tokens = Array.from({ length: 9 }, (_, i) => String(999_999_990 + i));
      const waiting = await Promise.all([...tokens, tokens[8]].map((t) => call(t)));
      // In the order they were answered: which were refused at once, which after a wait.
      seen.waiting = waiting.map(({ status, body, order }, i) => ({ call: i, status, body, order }));
      seen.waiting.sort((a, b) => a.order - b.order);
      seen.waiting = seen.waiting.map(({ call, status, body }) => ({ call, status, body }));
      return seen;
    });
    const refused = { status: 400, body: "The call's arguments are not there.", slow: false };
    assert.deepEqual(seen.descriptor, { writable: false, enumerable: false, configurable: false });
    assert.equal(seen.listed, false);
    assert.deepEqual(seen.notText, [null, null, null]);
    const taken = { status: 200, body: { skipped: 0, imported: 0, problems: [] }, slow: false };
    assert.deepEqual(seen.first, taken);
    assert.deepEqual(seen.early, taken, "a call before its text");
    assert.deepEqual(seen.keptFirst, refused, "the oldest text kept went");
    assert.deepEqual(seen.keptLast, taken);
    assert.deepEqual(seen.again, refused, "a text is taken once");
    assert.deepEqual(seen.elsewhere, refused, "a text for another page load is not kept");
    assert.deepEqual(seen.withBody, { status: 400, body: "The call's arguments came twice.", slow: false });
    assert.deepEqual(seen.afterBody, refused);
    for (const answer of seen.cases) assert.deepEqual(answer, refused);
    // A token the helper has not written yet may still come: the call waits a while.
    // The oldest of nine waiting and the second call for the same text are answered at once,
    // the other eight after their wait.
    const waited = seen.waiting.map(({ call, ...answer }) => (assert.deepEqual(answer, { status: 400, body: refused.body }), call));
    assert.deepEqual(waited.slice(0, 2).sort((a, b) => a - b), [0, 9]);
    assert.deepEqual(waited.slice(2).sort((a, b) => a - b), [1, 2, 3, 4, 5, 6, 7, 8]);
    assert.equal((await app.bridge("invoke", "get_fields", { includeArchived: false })).ok.length, 1);
  });

  it("hears the live page load's nonce only, and a refusal changes nothing", async () => {
    const live = await app.run(() => window.__pageNonce());
    assert.match(live, /^[0-9a-f]{32}$/);
    const cases = [
      ["a made-up nonce", { nonce: "0123456789abcdef0123456789abcdef" }],
      ["no nonce", { nonce: "" }],
      ["the nonce in capitals", { nonce: live.toUpperCase() }],
      ["a longer nonce", { nonce: `${live}0` }],
      ["another method", { nonce: live, method: "PUT" }],
      ["a GET", { nonce: live, method: "GET" }],
    ];
    for (const [what, options] of cases)
      assert.deepEqual(await app.channel("cmd/lock", "{}", options), kRefused, what);
    assert.deepEqual(await app.channel("lock", "{}"), kRefused, "no kind");
    assert.deepEqual(await app.channel("cmd/lock", "{}"), { status: 200, body: null });
    assert.deepEqual(await app.bridge("invoke", "lock", {}), { ok: null });
    assert.equal(await app.run(() => window.__pageNonce()), live);
  });

  it("keeps nothing for a flood of made-up nonces", async () => {
    const flood = async (count) => {
      let refused = 0;
      for (let done = 0; done < count; done += 5000)
        refused += await app.run(async () => {
          const hex = () => Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, "0")).join("");
          let refused = 0;
          for (let i = 0; i < 10; i++) {
            const answers = await Promise.all(
              Array.from({ length: 500 }, () => fetch(`ipc://localhost/${hex()}/cmd/lock`, { method: "POST", body: "{}" })),
            );
            refused += answers.filter((r) => r.status === 403).length;
          }
          return refused;
        });
      return refused;
    };
    // The first round settles what any use of the channel costs; the rounds after it
    // must not add to it.
    const count = Number(process.env.TOVARELLE_FLOOD ?? 30_000);
    assert.equal(await flood(5_000), 5_000);
    const start = residentKiB(app.pid);
    const started = Date.now();
    assert.equal(await flood(count), count);
    const grown = residentKiB(app.pid) - start;
    console.log(`${count} made-up nonces: ${Date.now() - started} ms, resident memory ${grown >= 0 ? "+" : ""}${(grown / 1024).toFixed(1)} MiB`);
    assert.ok(grown < 8 * 1024, `resident memory grew by ${grown} KiB`);
    assert.deepEqual(await app.bridge("invoke", "lock", {}), { ok: null });
  });

  it("drops the previous page load's nonce at a reload", async () => {
    const before = await app.run(() => window.__pageNonce());
    await app.run(() => {
      window.__marker = 1;
      location.reload();
    });
    await app.waitFor(() => document.readyState === "complete" && window.__marker === undefined);
    const now = await app.run(() => window.__pageNonce());
    assert.notEqual(now, before);
    assert.deepEqual(await app.channel("cmd/lock", "{}", { nonce: before }), kRefused);
    assert.deepEqual(await app.channel("cmd/lock", "{}", { nonce: now }), { status: 200, body: null });
  });

  it("is heard from the top frame of our page only", async () => {
    const seen = await app.run(async () => {
      const frame = document.createElement("iframe");
      const loaded = new Promise((resolve) => (frame.onload = resolve));
      frame.src = "tovarelle://app/index.html?frame";
      document.body.append(frame);
      await loaded;
      const inner = frame.contentWindow;
      const status = async (nonce) =>
        (await inner.fetch(`ipc://localhost/${nonce}/cmd/lock`, { method: "POST", body: "{}" })).status;
      const seen = {
        frameHasBridge: inner.__TOVARELLE__ !== undefined,
        frameHasRequest: "__TOVARELLE_REQUEST__" in inner,
        frameHasHandler: !!inner.webkit?.messageHandlers?.tovarelle,
        topHasHandler: !!window.webkit?.messageHandlers?.tovarelle,
        madeUp: await status("0123456789abcdef0123456789abcdef"),
        empty: await status(""),
      };
      frame.remove();
      return seen;
    });
    assert.deepEqual(seen, { frameHasBridge: false, frameHasRequest: false, frameHasHandler: false, topHasHandler: false, madeUp: 403, empty: 403 });
  });
});
