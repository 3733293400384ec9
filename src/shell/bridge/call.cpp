/*
 * Answers calls on the command channel and reads the bodies they carry. Each Call shares one State
 * that holds a reference to WebKit's request, and finish, finish_shared and drop each take the
 * request out of it with an exchange, so whichever of them runs first answers and every later one
 * does nothing. finish wraps the answer's text in a stream whose bytes are zeroed when WebKit
 * frees them, and respond sets the status and headers. read_body reads the body into place,
 * growing its buffer by copying and zeroing the old one, and refuses anything past `max`.
 */
#include "shell/bridge/call.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <utility>

#include "shell/app_config.h"

namespace tov::shell::detail {
namespace {

// The answer's body: owned by the response until WebKit has read it, then zeroed and
// freed.
GInputStream* body_stream(std::string text) {
  // The string is owned on the heap so the bytes can point at its data without a copy; the free
  // function zeroes it and deletes it once the last reference to the bytes goes.
  auto* owned = new std::string(std::move(text));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      +[](gpointer p) {
        auto* s = static_cast<std::string*>(p);
        secure_zero(*s);
        delete s;
      },
      owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream keeps its own reference to the bytes, so after this it is their only owner.
  g_bytes_unref(bytes);
  return stream;
}

void respond(WebKitURISchemeRequest* request, int status, GInputStream* stream, gint64 size,
             const char* body_token) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, "application/json; charset=utf-8");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "application/json; charset=utf-8");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                              std::string(kPageOrigin).c_str());
  // Only a shared answer carries a token, and page script can read a custom header of a
  // cross-origin response only when it is listed as exposed.
  if (body_token) {
    soup_message_headers_append(headers, "X-Tovarelle-Body", body_token);
    soup_message_headers_append(headers, "Access-Control-Expose-Headers", "X-Tovarelle-Body");
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

struct Call::State {
  WebKitURISchemeRequest* request;
  std::string nonce;
  ~State() {
    if (request) g_object_unref(request);
  }
};

Call::Call(WebKitURISchemeRequest* request, std::string nonce)
    : state_(std::make_shared<State>(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                                     std::move(nonce))) {}

const std::string& Call::nonce() const {
  return state_->nonce;
}

void Call::finish(int status, std::string json_text) const {
  // Taking the request out first is what makes a second answer a no-op; the text it would have
  // carried is still zeroed.
  WebKitURISchemeRequest* request = std::exchange(state_->request, nullptr);
  if (!request) return secure_zero(json_text);
  const auto size = static_cast<gint64>(json_text.size());
  g_autoptr(GInputStream) stream = body_stream(std::move(json_text));
  respond(request, status, stream, size, nullptr);
  g_object_unref(request);
}

void Call::finish_shared(int status, const std::string& token) const {
  WebKitURISchemeRequest* request = std::exchange(state_->request, nullptr);
  if (!request) return;
  g_autoptr(GInputStream) stream = g_memory_input_stream_new();
  respond(request, status, stream, 0, token.c_str());
  g_object_unref(request);
}

void Call::drop() const {
  if (WebKitURISchemeRequest* request = std::exchange(state_->request, nullptr)) {
    GError* gone = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "The page is gone.");
    webkit_uri_scheme_request_finish_error(request, gone);
    g_error_free(gone);
    g_object_unref(request);
  }
}

std::optional<std::string> read_body(WebKitURISchemeRequest* request, std::size_t max) {
  std::string text;
  g_autoptr(GInputStream) in = webkit_uri_scheme_request_get_http_body(request);
  if (!in) return text;
  const goffset length =
      soup_message_headers_get_content_length(webkit_uri_scheme_request_get_http_headers(request));
  // A declared length over `max` is refused before any byte is read: with max 1024 and
  // Content-Length 5000, nothing is read and the result is none.
  if (length > 0 && static_cast<std::size_t>(length) > max) return std::nullopt;
  // Read into place: a grown string would leave a copy of the first part behind.
  text.resize(length > 0 ? static_cast<std::size_t>(length) + 1
                         : std::min<std::size_t>(64 * 1024, max + 1));
  std::size_t used = 0;
  for (;;) {
    // The buffer is always one byte over the limit, so a body of exactly `max` bytes can be told
    // from a longer one: with max 100 and no length, the buffer starts at 101 bytes; 100 bytes end
    // with a read of 0 and are kept, 101 fill it and are refused.
    if (used == text.size()) {
      if (used > max) break;
      std::string bigger(std::min(text.size() * 2, max + 1), '\0');
      std::copy_n(text.data(), used, bigger.data());
      secure_zero(text);
      text.swap(bigger);
    }
    const gssize n =
        g_input_stream_read(in, text.data() + used, text.size() - used, nullptr, nullptr);
    // A read of 0 ends the stream, a negative one is an error; both stop the loop with what was
    // read so far.
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > max) {
    secure_zero(text);
    return std::nullopt;
  }
  text.resize(used);
  return text;
}

const char* request_header(WebKitURISchemeRequest* request, const char* name) {
  return soup_message_headers_get_one(webkit_uri_scheme_request_get_http_headers(request), name);
}

}  // namespace tov::shell::detail
