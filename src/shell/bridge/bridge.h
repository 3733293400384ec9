// The native side of the bridge between the page and the program. The page's side is
// ../bridge.js (window.__TOVARELLE__), which documents every call the page can make.
//
// A call arrives as one request on the command channel, the ipc: scheme: its path names
// the page load's nonce and a program command ("cmd") or a shell operation ("op"), its
// body holds the arguments' JSON text. Commands go to the dispatcher, whose answers come
// back on worker threads and are handed to the main thread; shell operations run on the
// main thread. Every call is answered by finishing its own request, with the answer's
// bytes as the response body: nothing waits on the main thread, and nothing is turned
// into script text. An answer of kSharedBodyMin bytes (answers_in_flight.h) or more goes
// to the page through shared memory instead, when the shell's helper in the web process
// is there to take it (web_process/extension.cpp): WebKit would carry it in 8 KB pieces.
// A large request comes the same way the other way round: the helper sends its text in a
// sealed memory file and the request names it by token instead of carrying a body.
// Native events go to the page through __TOVARELLE_DELIVER__.
//
// Page loads. The shell makes the nonce: a fresh one each time the web view starts a
// load, injected into the page with bridge.js; the load that commits makes it the live
// one. Only calls with the live nonce are heard, and only its event subscriptions are
// kept. Answers still owed to an earlier page (a command that was running, a dialog
// that was open when the page reloaded) are dropped instead of being delivered. A call
// with any other nonce is refused and changes nothing, so calls with made-up nonces
// neither silence the page nor make the shell keep anything.
// A page load's shared requests are bounded like its calls: a few texts not yet taken and
// a few calls waiting for theirs, all gone when the page load changes. The helper keeps
// each request's memory file in flight until the shell has let go of it, and sends only
// a few at a time; the shell in turn sends only a few answers, of a bounded size
// together, that the helper has not taken yet. Beyond either bound the call is answered
// with an error: script in the page that asks for more never fills a descriptor table.
// A call is checked by its name and the size of its text before anything of the text is
// read: a large text for a call that can't run is refused at once.
//
// The web process. When it ends (it crashed, or was killed), the page is gone with
// everything it held; the open workspace is locked as the page's lock button does, the
// event goes to the error log, and the page is loaded again, where the user signs in. A
// page that takes its process down at every load is loaded again a few times a minute at
// most.
//
// Access. Only the top frame of our own pages holds the nonce (bridge.js goes nowhere
// else), only requests of our web view from our page's origin are heard, only the
// program's commands and the shell operations on the list of route.h can be called, and
// every other name is refused.
//
// The parts, each in its own file here: call.h (a request and its answer), route.h
// (what a call asks for, and whether it is heard), shared_requests.h with
// request_book.h, shared_answers.h with answers_in_flight.h, shell_ops.h with
// shell_op_args.h, events.h, and reload_budget.h; tokens.h the names that tie them
// together. Those that need no WebKit (route, tokens, shell_op_args, request_book,
// answers_in_flight, reload_budget) are a library of their own, built without GTK's
// and WebKit's headers in reach (CMakeLists.txt here) and tested alone.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "commands/dispatcher.h"
#include "lib/json.h"
#include "shell/bridge/call.h"
#include "shell/bridge/events.h"
#include "shell/bridge/reload_budget.h"
#include "shell/bridge/route.h"
#include "shell/bridge/shared_answers.h"
#include "shell/bridge/shared_requests.h"
#include "shell/bridge/shell_ops.h"

namespace tov::shell {

class Bridge {
 public:
  Bridge(GtkWindow* window, WebKitWebView* view, WebKitUserContentManager* content);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Set once, after the setup hook, before the main loop runs.
  void set_dispatcher(Dispatcher* dispatcher) { dispatcher_ = dispatcher; }

  // One request on the command channel. Main thread.
  void serve(WebKitURISchemeRequest* request);

  // The web view's load-changed signal. Main thread.
  void load_changed(WebKitLoadEvent event);

  // A message from the shell's helper in the web process (web_process/extension.cpp);
  // TRUE when it was one of ours. Main thread.
  gboolean message_received(WebKitUserMessage* message);

  // The web process ended: its helper with it, until the next one says it is ready.
  // Locks the workspace and loads the page again, unless the process ended by the
  // program's own hand.
  void web_process_gone(WebKitWebProcessTerminationReason reason);

  // Sends a native event to the page's subscriptions for it. Main thread.
  void emit(const std::string& event, const Json& payload);

  // The live page load's nonce (empty before the first load commits).
  const std::string& live_nonce() const { return live_nonce_; }

 private:
  using Call = detail::Call;
  void inject_new_nonce();
  void run(const Call& call, const detail::Target& target, std::unique_ptr<ArgsText> args);
  void reply(const Call& call, bool ok, std::string json_text);
  void reply_error(const Call& call, const std::string& text);
  void reload_after_end();

  GtkWindow* window_;
  WebKitWebView* view_;
  WebKitUserContentManager* content_;
  Dispatcher* dispatcher_ = nullptr;
  std::string injected_nonce_;   // in the script of the load under way
  std::string live_nonce_;       // of the page load that committed last
  bool refusal_logged_ = false;  // once per page load
  detail::Events events_{view_};
  detail::ShellOps ops_{window_, events_, [this](const Call& c, bool ok, std::string t) {
                          reply(c, ok, std::move(t));
                        }};
  detail::SharedRequests requests_{
      [this](const Call& c, const detail::Target& t, std::unique_ptr<ArgsText> a) {
        run(c, t, std::move(a));
      },
      [this](const Call& c, const std::string& text) { reply_error(c, text); }};
  detail::SharedAnswers answers_{view_};
  detail::ReloadBudget reloads_;
};

}  // namespace tov::shell
