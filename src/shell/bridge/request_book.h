// The book of a page load's large requests. The helper in the web process sends a
// request's text in a memory file under a token, and the call that names the token comes
// on the command channel; the two travel separately, so either may come first. The book
// keeps texts that no call has taken yet and calls still waiting for theirs, both a few
// at most, and the highest token that came, so that a token the helper can't send any
// more is refused at once instead of left waiting. It decides; the bridge owns what the
// entries hold (the memory files, the requests and their time-outs) and acts on it.
//
// `Text` is what a text that came is kept as, `Waiter` what a waiting call is kept as;
// both are only moved.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/bridge/tokens.h"

namespace tov::shell::detail {

// What a page load may leave with the shell of large requests: texts that no call has
// taken yet (the oldest goes first) and calls whose text is not there yet.
inline constexpr std::size_t kSharedRequestsKept = 8;
inline constexpr std::size_t kCallsWaiting = 8;

// The answer to a call whose text is not there, or named twice, or not to come.
inline constexpr char kNoSharedRequest[] = "The call's arguments are not there.";
inline constexpr char kTwoBodies[] = "The call's arguments came twice.";

template <class Text, class Waiter>
class RequestBook {
 public:
  // The text kept under `token`, no longer kept.
  std::optional<Text> take_kept(std::string_view token) {
    auto it = std::ranges::find(kept_, token, &Kept::first);
    if (it == kept_.end()) return std::nullopt;
    Text text = std::move(it->second);
    kept_.erase(it);
    return text;
  }

  // Whether a call may wait for the text under `token`, which is not kept: only when the
  // helper can still send it (a token it writes, above the highest that came) and no
  // other call waits for it already.
  bool may_wait(std::string_view token) const {
    const auto serial = request_serial(token);
    return serial && *serial > last_serial_ &&
           std::ranges::find(waiting_, token, &Waiting::first) == waiting_.end();
  }

  // Lets a call wait for `token`; the oldest waiting call when this one pushes it out,
  // for the caller to refuse.
  std::optional<Waiter> wait(std::string token, Waiter waiter) {
    std::optional<Waiter> pushed_out;
    if (waiting_.size() == kCallsWaiting) {
      pushed_out = std::move(waiting_.front().second);
      waiting_.erase(waiting_.begin());
    }
    waiting_.emplace_back(std::move(token), std::move(waiter));
    return pushed_out;
  }

  // The text under `token` (whose serial is `serial`) came: the call waiting for it
  // with the text, to run, or none when the text is kept for a call still to come (the
  // oldest kept text goes when there are too many).
  std::optional<std::pair<Waiter, Text>> arrived(std::string token, unsigned long long serial,
                                                 Text text) {
    last_serial_ = std::max(last_serial_, serial);
    auto waiting = std::ranges::find(waiting_, std::string_view(token), &Waiting::first);
    if (waiting != waiting_.end()) {
      std::pair<Waiter, Text> ready{std::move(waiting->second), std::move(text)};
      waiting_.erase(waiting);
      return ready;
    }
    if (kept_.size() == kSharedRequestsKept) kept_.pop_front();
    kept_.emplace_back(std::move(token), std::move(text));
    return std::nullopt;
  }

  // The call waiting for `token` stops waiting (its time is up); none when it doesn't.
  std::optional<Waiter> expire(std::string_view token) {
    auto it = std::ranges::find(waiting_, token, &Waiting::first);
    if (it == waiting_.end()) return std::nullopt;
    Waiter waiter = std::move(it->second);
    waiting_.erase(it);
    return waiter;
  }

  // The page load ends: its kept texts go, and its waiting calls are handed back.
  std::vector<Waiter> forget() {
    kept_.clear();
    std::vector<Waiter> waiters;
    for (Waiting& w : waiting_) waiters.push_back(std::move(w.second));
    waiting_.clear();
    last_serial_ = 0;
    return waiters;
  }

  std::size_t kept() const { return kept_.size(); }
  std::size_t waiting() const { return waiting_.size(); }

 private:
  using Kept = std::pair<std::string, Text>;
  using Waiting = std::pair<std::string, Waiter>;
  std::deque<Kept> kept_;
  std::vector<Waiting> waiting_;
  unsigned long long last_serial_ = 0;  // the highest token that came
};

}  // namespace tov::shell::detail
