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
// Wire format (the shell's business, not the page's): each call posts one JSON text
//   {"n": nonce, "id": n, "cmd": name, "args": {...}}   a command
//   {"n": nonce, "id": n, "op": name, "args": {...}}    a shell operation
// and the shell answers by calling __TOVARELLE_DELIVER__ with one JSON text
//   {"n": nonce, "id": n, "ok": bool, "v": value}        the answer to call n
//   {"n": nonce, "sub": n, "v": payload}                 an event for subscription n
// The nonce is made afresh by every page load, so an answer meant for a page that has
// since been reloaded is recognised and dropped.
(() => {
  "use strict";
  const channel = window.webkit && window.webkit.messageHandlers &&
                  window.webkit.messageHandlers.tovarelle;
  if (!channel || window.__TOVARELLE__) return;

  const nonce = Array.from(crypto.getRandomValues(new Uint8Array(16)),
                           (b) => b.toString(16).padStart(2, "0")).join("");
  let nextId = 1;
  const pending = new Map();   // call id -> {resolve, reject}
  const handlers = new Map();  // subscription id -> handler

  const errorText = (e) => (typeof e === "string" ? e : String((e && e.message) || e));

  function post(kind, name, args) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      let text;
      try {
        text = JSON.stringify({ n: nonce, id, [kind]: name, args: args === undefined ? {} : args });
      } catch (e) {
        reject(errorText(e));
        return;
      }
      pending.set(id, { resolve, reject });
      try {
        channel.postMessage(text);
      } catch (e) {
        pending.delete(id);
        reject(errorText(e));
      }
    });
  }
  const op = (name, args) => post("op", name, args);

  function deliver(text) {
    const m = JSON.parse(text);
    if (m.n !== nonce) return;  // meant for an earlier page
    if (m.sub !== undefined) {
      const handler = handlers.get(m.sub);
      if (handler) handler(m.v);
      return;
    }
    const call = pending.get(m.id);
    if (!call) return;
    pending.delete(m.id);
    if (m.ok) call.resolve(m.v);
    else call.reject(m.v);
  }

  async function listen(event, handler) {
    // The subscription id is the listen call's own id, known before the call is posted,
    // so that an event sent right after the confirmation finds its handler.
    const sub = nextId;
    handlers.set(sub, handler);
    try {
      await op("event.listen", { event: String(event) });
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
})();
