// A call's request on the command channel, as WebKit hands it over: its body read, and
// its answer given once.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"
#include "lib/secret.h"

namespace tov::shell::detail {

// The statuses of an answer: a result, an error text, a call not heard.
inline constexpr int kAnswered = 200;
inline constexpr int kFailed = 400;
inline constexpr int kRefusedStatus = 403;

// A call in progress: its request, held until it is answered. Copies share the request.
class Call {
 public:
  Call(WebKitURISchemeRequest* request, std::string nonce);
  // The page load the call came from.
  const std::string& nonce() const;
  // Answers the request once; later answers do nothing. `json_text` is the body, zeroed
  // once WebKit has read it (an answer can carry a recovery key).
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

// The request's body, read whole from WebKit's copy of what the page sent; none when it
// holds more than `max` bytes, of which no more than that are read. What was read is
// zeroed when it is refused.
std::optional<std::string> read_body(WebKitURISchemeRequest* request, std::size_t max);

// A header of the request, or null.
const char* request_header(WebKitURISchemeRequest* request, const char* name);

// A call's arguments in its body, zeroed when they go.
class BodyText final : public ArgsText {
 public:
  explicit BodyText(SecretString body) : body_(std::move(body)) {}
  std::string_view text() const override { return body_.str(); }

 private:
  SecretString body_;
};

}  // namespace tov::shell::detail
