// Large answers to the page: sent to the helper in the web process in a sealed memory
// file, which hands the value to the page, while the call's response names its token.
// Only a few, of a bounded size together, are on their way at once (answers_in_flight.h).
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/bridge/answers_in_flight.h"
#include "shell/bridge/call.h"

namespace tov::shell::detail {

class SharedAnswers {
 public:
  explicit SharedAnswers(WebKitWebView* view) : view_(view) {}

  // The helper said it is there to take answers.
  void helper_ready() { ready_ = true; }
  // The web process ended, its helper with it, and what was sent to it.
  void process_gone();

  // Answers `call` with `json_text` through shared memory, or refuses it when too many
  // are on their way; false when the answer is to go in the response's body instead
  // (small, no helper, or no memory file could be made), `json_text` then untouched.
  bool answer(const Call& call, int status, std::string& json_text);

 private:
  std::optional<std::string> share(const std::string& nonce, std::string_view text);

  WebKitWebView* view_;
  bool ready_ = false;                  // the web process helper takes shared bodies
  unsigned long long body_serial_ = 0;  // the tokens of shared bodies
  // Shared with the callbacks of the answers' messages, which may outlive the bridge.
  std::shared_ptr<AnswersInFlight> in_flight_ = std::make_shared<AnswersInFlight>();
};

}  // namespace tov::shell::detail
