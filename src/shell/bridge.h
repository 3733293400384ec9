// The native side of the bridge between the page and the program. The page's side is
// bridge.js (window.__TOVARELLE__), which documents every call the page can make.
//
// A call arrives as one request on the command channel, the ipc: scheme: its path names
// the page load's nonce and a program command ("cmd") or a shell operation ("op"), its
// body holds the arguments' JSON text. Commands go to the dispatcher, whose answers come
// back on worker threads and are handed to the main thread; shell operations run on the
// main thread. Every call is answered by finishing its own request, with the answer's
// bytes as the response body: nothing waits on the main thread, and nothing is turned
// into script text. An answer of kSharedBodyMin bytes or more goes to the page through
// shared memory instead, when the shell's helper in the web process is there to take it
// (web_process/extension.cpp): WebKit would carry it in 8 KB pieces. A large request
// comes the same way the other way round: the helper sends its text in a sealed memory
// file and the request names it by token instead of carrying a body. Native events go to
// the page through __TOVARELLE_DELIVER__.
//
// Page loads. The shell makes the nonce: a fresh one each time the web view starts a
// load, injected into the page with bridge.js; the load that commits makes it the live
// one. Only calls with the live nonce are heard, and only its event subscriptions are
// kept. Answers still owed to an earlier page (a command that was running, a dialog
// that was open when the page reloaded) are dropped instead of being delivered. A call
// with any other nonce is refused and changes nothing, so calls with made-up nonces
// neither silence the page nor make the shell keep anything.
// A page load's shared requests are bounded like its calls: a few texts not yet taken and
// a few calls waiting for theirs, all gone when the page load changes.
//
// Access. Only the top frame of our own pages holds the nonce (bridge.js goes nowhere
// else), only requests of our web view from our page's origin are heard, only the
// program's commands and the shell operations in the table of bridge.cpp can be
// called, and every other name is refused.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.h"
#include "lib/json.h"

namespace tov::shell {

class Bridge {
 public:
  Bridge(GtkWindow* window, WebKitWebView* view, WebKitUserContentManager* content);
  ~Bridge();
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
  void web_process_gone() {
    helper_ready_ = false;
    forget_requests();
  }

  // Sends a native event to the page's subscriptions for it. Main thread.
  void emit(const std::string& event, const Json& payload);

  // The live page load's nonce (empty before the first load commits).
  const std::string& live_nonce() const { return live_nonce_; }

  // A call in progress: its request, held until it is answered.
  class Call {
   public:
    Call(WebKitURISchemeRequest* request, std::string nonce);
    const std::string& nonce() const;
    // Answers the request once; later answers do nothing. `json_text` is the body.
    void finish(int status, std::string json_text) const;
    // The same, for an answer whose text went to the page through shared memory: the
    // body is empty and a header names the text's token.
    void finish_shared(int status, const std::string& token) const;
    // Lets the request go unanswered (the page that asked is gone).
    void drop() const;

   private:
    struct State;
    std::shared_ptr<State> state_;
  };

 private:
  struct Subscription {
    Json id;
    std::string event;
  };
  // What a call asks for: "cmd" or "op", and the name.
  struct Target {
    std::string kind, name;
  };
  // A large request's text in a memory file (owned), kept until its call takes it.
  struct SharedRequest {
    std::string token;
    int fd;
  };
  // A call whose text has not come yet, with the timeout that refuses it.
  struct WaitingCall {
    std::string token;
    Call call;
    Target target;
    guint timeout;
  };
  using OpFn = void (Bridge::*)(const Call&, const Json& args);
  struct ShellOp {
    std::string_view name;
    OpFn run;
  };
  static const ShellOp kShellOps[];

  void inject_new_nonce();
  void run(const Call& call, const Target& target, std::unique_ptr<ArgsText> args);
  void serve_shared(const Call& call, Target target, const std::string& token);
  void run_shared(const Call& call, const Target& target, int fd);
  void expire_waiting(const std::string& token);
  int take_kept(std::string_view token);
  void take_shared_request(WebKitUserMessage* message);
  void forget_requests();
  void reply(const Call& call, bool ok, std::string json_text);
  void reply_error(const Call& call, const std::string& text);
  std::optional<std::string> share_body(const std::string& nonce, std::string_view text);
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
  WebKitUserContentManager* content_;
  Dispatcher* dispatcher_ = nullptr;
  std::string injected_nonce_;               // in the script of the load under way
  std::string live_nonce_;                   // of the page load that committed last
  bool refusal_logged_ = false;              // once per page load
  bool helper_ready_ = false;                // the web process helper takes shared bodies
  std::optional<std::string> theme_;         // the page's choice; none: the desktop's
  unsigned long long body_serial_ = 0;       // the tokens of shared bodies
  std::vector<Subscription> subscriptions_;  // of the live page
  // Large requests of the live page.
  std::deque<SharedRequest> shared_requests_;
  std::vector<WaitingCall> waiting_calls_;
  unsigned long long last_request_serial_ = 0;  // the highest token that came
};

}  // namespace tov::shell
