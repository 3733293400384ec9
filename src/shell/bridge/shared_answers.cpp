#include "shell/bridge/shared_answers.h"

#include <gio/gunixfdlist.h>

#include "lib/json.h"
#include "lib/secret.h"
#include "shell/memory_file.h"

namespace tov::shell::detail {

void SharedAnswers::process_gone() {
  ready_ = false;
  // Its messages' callbacks count no more.
  in_flight_->restart();
}

bool SharedAnswers::answer(const Call& call, int status, std::string& json_text) {
  switch (in_flight_->way(ready_, json_text.size())) {
    case AnswerWay::Body:
      return false;
    case AnswerWay::Busy:
      secure_zero(json_text);
      call.finish(kFailed, to_compact(Json(kBusy)));
      return true;
    case AnswerWay::Shared:
      break;
  }
  auto token = share(call.nonce(), json_text);
  if (!token) return false;
  secure_zero(json_text);
  call.finish_shared(status, *token);
  return true;
}

// Sends the text to the helper as a sealed memory file; the token that the page's call
// will find it under, or nothing when no memory file could be made. The file counts as
// in flight until the helper says it took it (or its process ended).
std::optional<std::string> SharedAnswers::share(const std::string& nonce, std::string_view text) {
  // A NUL after the text: the helper reads the value from the mapped bytes in place.
  const int fd = sealed_memory_file("tovarelle-answer", {text, std::string_view("", 1)});
  if (fd < 0) return std::nullopt;
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
  std::string token = std::to_string(++body_serial_);
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
      "tovarelle.body", g_variant_new("(ss)", nonce.c_str(), token.c_str()), fds);
  g_object_unref(fds);
  struct Sent {
    std::weak_ptr<AnswersInFlight> in_flight;
    unsigned generation;
    std::size_t bytes;
  };
  const unsigned generation = in_flight_->sent(text.size());
  webkit_web_view_send_message_to_page(
      view_, message, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer p) {
        const std::unique_ptr<Sent> sent(static_cast<Sent*>(p));
        if (WebKitUserMessage* reply =
                webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
          g_object_unref(reply);
        if (const auto in_flight = sent->in_flight.lock())
          in_flight->taken(sent->generation, sent->bytes);
      },
      new Sent{in_flight_, generation, text.size()});
  return token;
}

}  // namespace tov::shell::detail
