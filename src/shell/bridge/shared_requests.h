// Large requests: the texts that the helper in the web process sends in sealed memory
// files, and the calls that name them by token (request_book.h decides which call gets
// which text). The helper counts each file as in flight until the shell has let go of it
// and of every mapping of it; only then is its message answered.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "commands/dispatcher.h"
#include "shell/bridge/call.h"
#include "shell/bridge/request_book.h"
#include "shell/bridge/route.h"

namespace tov::shell::detail {

class SharedRequests {
 public:
  // Runs a call with its arguments' text; answers a call with an error text.
  using Run = std::function<void(const Call&, const Target&, std::unique_ptr<ArgsText>)>;
  using Refuse = std::function<void(const Call&, const std::string&)>;
  SharedRequests(Run run, Refuse refuse) : run_(std::move(run)), refuse_(std::move(refuse)) {}
  ~SharedRequests() { forget(); }
  SharedRequests(const SharedRequests&) = delete;
  SharedRequests& operator=(const SharedRequests&) = delete;

  // A call whose arguments' text the helper put in shared memory under `token`.
  void serve(const Call& call, Target target, const std::string& token);
  // The text under `token` is not for any call (the call that named it was refused): a
  // text is taken once.
  void discard(std::string_view token) { book_.take_kept(token); }
  // The helper's "tovarelle.request" message: a text for the live page load's call.
  void arrived(WebKitUserMessage* message, const std::string& live_nonce);
  // The page load's large requests end with it: its kept texts are closed, its waiting
  // calls dropped.
  void forget();

 private:
  // A text's memory file (owned) with what answers the helper's message once it goes,
  // after the file and its every mapping.
  class Text {
   public:
    Text(int fd, std::shared_ptr<void> released) : fd_(fd), released_(std::move(released)) {}
    Text(Text&& o) noexcept : fd_(std::exchange(o.fd_, -1)), released_(std::move(o.released_)) {}
    Text& operator=(Text&& o) noexcept {
      std::swap(fd_, o.fd_);
      std::swap(released_, o.released_);
      return *this;
    }
    ~Text();
    int fd() const { return fd_; }
    // For a mapping of the file to keep.
    std::shared_ptr<void> released() { return released_; }

   private:
    int fd_;
    std::shared_ptr<void> released_;
  };
  // A call whose text has not come yet, with the time-out that refuses it.
  struct Waiter {
    Call call;
    Target target;
    guint timeout;
  };
  void expire(const std::string& token);
  void run_with(const Call& call, const Target& target, Text text);

  Run run_;
  Refuse refuse_;
  RequestBook<Text, Waiter> book_;
};

}  // namespace tov::shell::detail
