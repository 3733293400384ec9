// The native side of the bridge between the page and the program. The page's side is
// bridge.js (window.__TOVARELLE__), which documents every call the page can make.
//
// A call arrives as a script message: a JSON text naming a program command ("cmd") or a
// shell operation ("op"), with its arguments, the call's id and the page load's nonce.
// Commands go to the dispatcher, whose answers come back on worker threads and are
// handed to the main thread; shell operations run on the main thread. Every answer goes
// back by calling the page's __TOVARELLE_DELIVER__ with the call's id and nonce.
//
// Page loads. Each load of the page makes a new nonce. The first call with a new nonce
// retires the previous one: its event subscriptions end, and answers still owed to it
// (a command that was running, a dialog that was open when the page reloaded) are
// dropped instead of being delivered. Nothing waits on a retired page, so a reload in
// the middle of a call leaves the new page's bridge working; the page also checks the
// nonce itself, which covers answers sent before the new page's first call.
//
// Access. Only our own pages are heard (the web view refuses every other URL anyway),
// only the program's commands and the shell operations in the table of bridge.cpp can be
// called, and every other name is refused.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "lib/dispatcher.h"
#include "lib/json.h"

namespace tov::shell {

class Bridge {
 public:
  // The script message handler's name: window.webkit.messageHandlers.tovarelle.
  static constexpr const char* kHandlerName = "tovarelle";

  Bridge(GtkWindow* window, WebKitWebView* view) : window_(window), view_(view) {}
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Set once, after the setup hook, before the main loop runs.
  void set_dispatcher(Dispatcher* dispatcher) { dispatcher_ = dispatcher; }

  // One script message of the page. Main thread.
  void receive(JSCValue* message);

  // Sends a native event to the page's subscriptions for it. Main thread.
  void emit(const std::string& event, const Json& payload);

  struct Call {
    std::string nonce;
    Json id;
  };

 private:
  struct Subscription {
    Json id;
    std::string event;
  };
  using OpFn = void (Bridge::*)(const Call&, const Json& args);
  struct ShellOp {
    std::string_view name;
    OpFn run;
  };
  static const ShellOp kShellOps[];

  // The nonce of a call decides whether it is heard: false for a retired page.
  bool admit(const std::string& nonce);
  void reply(const Call& call, bool ok, const std::string& json_text);
  void reply_error(const Call& call, const std::string& text);
  void deliver(const std::string& text);

  void op_listen(const Call&, const Json&);
  void op_unlisten(const Call&, const Json&);
  void op_version(const Call&, const Json&);
  void op_set_title(const Call&, const Json&);
  void op_set_theme(const Call&, const Json&);
  void op_message(const Call&, const Json&);
  void op_confirm(const Call&, const Json&);
  void op_open(const Call&, const Json&);
  void op_save(const Call&, const Json&);
  void op_open_url(const Call&, const Json&);

  GtkWindow* window_;
  WebKitWebView* view_;
  Dispatcher* dispatcher_ = nullptr;
  std::string live_nonce_;
  std::unordered_set<std::string> retired_;
  std::vector<Subscription> subscriptions_;  // of the live page
};

}  // namespace tov::shell
