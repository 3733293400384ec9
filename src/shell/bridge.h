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
#include <utility>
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
  // Locks the workspace and loads the page again, unless the process ended by the
  // program's own hand.
  void web_process_gone(WebKitWebProcessTerminationReason reason);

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
  // A large request's text in a memory file (owned), kept until its call takes it. The
  // helper's message that brought it is answered once `released` goes, after the file
  // and its mapping.
  class SharedRequest {
   public:
    SharedRequest(std::string token, int fd, std::shared_ptr<void> released)
        : token_(std::move(token)), fd_(fd), released_(std::move(released)) {}
    SharedRequest(SharedRequest&& o) noexcept
        : token_(std::move(o.token_)),
          fd_(std::exchange(o.fd_, -1)),
          released_(std::move(o.released_)) {}
    SharedRequest& operator=(SharedRequest&& o) noexcept {
      std::swap(token_, o.token_);
      std::swap(fd_, o.fd_);
      std::swap(released_, o.released_);
      return *this;
    }
    ~SharedRequest() { close_file(); }
    const std::string& token() const { return token_; }
    int fd() const { return fd_; }
    // What answers the helper's message when it goes: for a mapping of the file to keep.
    std::shared_ptr<void> released() { return released_; }
    void close_file();

   private:
    std::string token_;
    int fd_;
    std::shared_ptr<void> released_;
  };
  // The answers sent to the helper that it has not taken yet. Shared with the callbacks
  // of their messages; a new web process starts a new generation.
  struct AnswersInFlight {
    std::size_t files = 0;
    std::size_t bytes = 0;
    unsigned generation = 0;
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
  std::optional<std::string> refusal(const Target& target) const;
  void run(const Call& call, const Target& target, std::unique_ptr<ArgsText> args);
  void serve_shared(const Call& call, Target target, const std::string& token);
  void run_shared(const Call& call, const Target& target, SharedRequest request);
  void expire_waiting(const std::string& token);
  std::optional<SharedRequest> take_kept(std::string_view token);
  void take_shared_request(WebKitUserMessage* message);
  void forget_requests();
  void reply(const Call& call, bool ok, std::string json_text);
  void reply_error(const Call& call, const std::string& text);
  std::optional<std::string> share_body(const std::string& nonce, std::string_view text);
  void reload_after_end();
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
  std::shared_ptr<AnswersInFlight> answers_ = std::make_shared<AnswersInFlight>();
  std::deque<gint64> reloads_;  // when the page was loaded again after its process ended
};

}  // namespace tov::shell
