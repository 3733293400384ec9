// The page's side of the bridge to the native shell. The shell injects this script at
// document start into the top frame of its own pages (tovarelle://app/...) and nowhere
// else. It defines one frozen object, window.__TOVARELLE__:
//
//   invoke(cmd, args = {})         -> Promise<any>     a native command; rejects with the
//                                                       error text (a string), e.g.
//                                                       "Command x not found"
//   listen(event, handler)         -> Promise<unlisten> resolves once the native side holds
//                                                       the subscription; handler(payload);
//                                                       unlisten() -> Promise<void>
//   version()                      -> Promise<string>  the application's version
//   setTitle(title)                -> Promise<void>    the window's title
//   setTheme("light"|"dark"|null)  -> Promise<void>    null follows the desktop again
//   message(text, {title, kind, okLabel})             -> Promise<void>
//   confirm(text, {title, kind, okLabel, cancelLabel}) -> Promise<boolean> (OK chosen)
//   openFile({title, filters, defaultPath})           -> Promise<string|null> (null: cancelled)
//   saveFile({title, filters, defaultPath})           -> Promise<string|null>
//   openUrl(url)                   -> Promise<void>    only https://calendar.google.com/...
//
// kind is "info" (default), "warning" or "error"; filters is [{name, extensions: ["csv"]}].
// Every rejection value is a string, the text to show.
//
// Wire format (the shell's business, not the page's). Each call is one request on the
// shell's command channel, the ipc: scheme:
//   POST ipc://localhost/<nonce>/cmd/<name>   body: the arguments' JSON text   a command
//   POST ipc://localhost/<nonce>/op/<name>    body: the arguments' JSON text   a shell operation
// answered by the response: its body is the answer's JSON text as the native side wrote
// it, the status 200 for a result and anything else for an error text.
// Large texts travel through shared memory instead, both ways, so that WebKit never
// carries tens of megabytes in pieces and the shell never turns them into one script
// string:
// - A request's text of kSharedRequestMin UTF-16 units or more (so at least as many
//   UTF-8 bytes) goes to the shell's helper in the web process through
//   __TOVARELLE_REQUEST__(nonce, text), which answers a token (null: it can't, and the
//   body carries the text as above); the request's body is then empty and its header
//   X-Tovarelle-Request names the token. It throws when the text is too large or too
//   many are still on their way: the call then fails with the error's text.
// - An answer's text: the response is empty and its header X-Tovarelle-Body names a
//   token, and the helper hands the answer's value over, read from the text there,
//   through __TOVARELLE_BODY__(nonce, token, value, true) (or the text, with false, when
//   its reader refused it), before or after the response arrives.
// Events come the other way, through __TOVARELLE_DELIVER__ with one JSON text
//   {"n": nonce, "sub": n, "v": payload}                 an event for subscription n
// The nonce is the shell's: it makes a new one for every load of the page, hands it to
// this script (the argument below) and hears only the page load that holds it, so calls
// and events of a page that has since been reloaded are dropped.
//
// The shell calls this function expression with the page load's nonce.
(nonce) => {
  "use strict";
  if (window.__TOVARELLE__ || typeof nonce !== "string") return;

  const channel = `ipc://localhost/${nonce}/`;
  const handlers = new Map();  // subscription id -> handler
  let nextSub = 1;
  // Shared answers by token: {answer} when it came first, {resolve} when the call waits
  // for it. An answer is the value, or a text for the page to read when the helper's
  // reader refused it (its reading then fails the call here).
  const bodies = new Map();
  const valueOf = (answer) => (answer.parsed ? answer.value : JSON.parse(answer.value));

  function sharedBody(token) {
    const entry = bodies.get(token);
    if (entry && entry.answer) {
      bodies.delete(token);
      return Promise.resolve(entry.answer).then(valueOf);
    }
    return new Promise((resolve) => bodies.set(token, { resolve })).then(valueOf);
  }

  function takeBody(n, token, value, parsed) {
    if (n !== nonce || typeof token !== "string") return;
    if (parsed !== true && typeof value !== "string") return;
    const answer = { value, parsed: parsed === true };
    const entry = bodies.get(token);
    if (entry && entry.resolve) {
      bodies.delete(token);
      entry.resolve(answer);
    } else {
      bodies.set(token, { answer });
    }
  }

  // The shell's threshold for answers, kSharedBodyMin, in UTF-16 units here. Calls that
  // carry a password are far smaller: their text always goes in the body, which the
  // shell zeroes once read.
  const kSharedRequestMin = 128 * 1024;

  // The request's fetch options: the text in the body, or its token in a header.
  function requestInit(body) {
    const share = window.__TOVARELLE_REQUEST__;
    const token = body.length >= kSharedRequestMin && typeof share === "function" ? share(nonce, body) : null;
    const init = { method: "POST", cache: "no-store", credentials: "omit" };
    if (typeof token !== "string") return { ...init, body };
    return { ...init, body: "", headers: { "X-Tovarelle-Request": token } };
  }

  const errorText = (e) => (typeof e === "string" ? e : String((e && e.message) || e));

  async function post(kind, name, args) {
    let body;
    try {
      body = JSON.stringify(args === undefined ? {} : args);
    } catch (e) {
      throw errorText(e);
    }
    let value;
    let ok;
    try {
      const response = await window.fetch(channel + kind + "/" + encodeURIComponent(name), requestInit(body));
      ok = response.ok;
      const token = response.headers.get("X-Tovarelle-Body");
      value = token ? await sharedBody(token) : await response.json();
    } catch (e) {
      throw errorText(e);
    }
    if (!ok) throw errorText(value);
    return value;
  }
  const op = (name, args) => post("op", name, args);

  function deliver(text) {
    const m = JSON.parse(text);
    if (m.n !== nonce) return;  // meant for an earlier page
    const handler = handlers.get(m.sub);
    if (handler) handler(m.v);
  }

  async function listen(event, handler) {
    // The handler is in place before the subscription is asked for, so that an event
    // sent right after the confirmation finds it.
    const sub = nextSub++;
    handlers.set(sub, handler);
    try {
      await op("event.listen", { event: String(event), sub });
    } catch (e) {
      handlers.delete(sub);
      throw e;
    }
    let done = null;
    return () => {
      handlers.delete(sub);
      if (!done) done = op("event.unlisten", { sub }).then(() => undefined);
      return done;
    };
  }

  const options = (o) => (o && typeof o === "object" ? o : {});

  Object.defineProperty(window, "__TOVARELLE_DELIVER__", { value: deliver });
  Object.defineProperty(window, "__TOVARELLE_BODY__", { value: takeBody });
  Object.defineProperty(window, "__TOVARELLE__", {
    value: Object.freeze({
      invoke: (cmd, args) => post("cmd", String(cmd), args),
      listen,
      version: () => op("app.version", {}),
      setTitle: (title) => op("window.set_title", { title: String(title) }).then(() => undefined),
      setTheme: (theme) => op("window.set_theme", { theme: theme == null ? null : String(theme) })
                             .then(() => undefined),
      message: (text, o) => op("dialog.message", { ...options(o), text: String(text) })
                              .then(() => undefined),
      confirm: (text, o) => op("dialog.confirm", { ...options(o), text: String(text) }),
      openFile: (o) => op("dialog.open", options(o)),
      saveFile: (o) => op("dialog.save", options(o)),
      openUrl: (url) => op("opener.open_url", { url: String(url) }).then(() => undefined),
    }),
  });
}
