// The shell's helper inside WebKit's web process: large answers and large requests travel
// between the page and the shell through shared memory.
//
// WebKit reads a URI scheme response's body in 8 KB pieces and sends each one to the web
// process on its own, so a list of several megabytes takes hundreds of milliseconds to
// arrive that way. For such an answer the shell writes the text into a sealed memory
// file and sends its descriptor to this page helper in a "tovarelle.body" message
// (parameters: the page load's nonce and the call's token); the command channel's
// response carries only the token. This helper maps the file (the text and a NUL after
// it) and gives the page the answer's value, read by the engine's JSON reader straight
// from the mapped bytes, through the bridge script's __TOVARELLE_BODY__(nonce, token,
// value, true). A string made from the bytes first and parsed by the page cost a copy of the
// whole text (two bytes a character once it holds a letter beyond ASCII) and its
// garbage, for the same value. The message is answered once the file is closed: until
// then the shell counts it as on its way.
//
// A large request goes the other way: the bridge script hands its arguments' text to
// __TOVARELLE_REQUEST__(nonce, text), which this helper defines in our page's document.
// It writes the text's UTF-8 bytes into a sealed memory file, sends the descriptor to
// the shell in a "tovarelle.request" message (the nonce and a token) and answers the
// token, which the call then names instead of sending a body; WebKit would otherwise
// copy the request several times on its way to the shell and hand it over in pieces.
// The shell answers that message once it has let go of the file and every mapping of
// it. Until then the request is in flight here, and only a few, of a bounded size
// together, may be: beyond that the function throws, and the call fails with the text
// of the error instead of filling the shell's descriptor table or its memory (script
// in the page can call the function as often as it likes, and while the shell's main
// thread is busy nothing it is sent is taken).
//
// The helper says "tovarelle.ready" to the shell once its page exists, so that the shell
// uses shared memory only when this helper is there to take it. Only the top frame of
// our own pages is ever handed anything or given the function; the page origin comes
// from the shell as the extension's initialization data.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "shell/memory_file.h"

namespace {

std::string page_origin;            // "tovarelle://app", from the shell
unsigned long long request_serial;  // the tokens of shared requests

using tov::shell::kBusy;
using tov::shell::kRequestMax;  // the largest request, the largest the shell takes
using tov::shell::kTooLarge;

// Requests in flight: sent to the shell and not yet let go of there.
constexpr std::size_t kRequestsInFlight = 16;
constexpr std::size_t kRequestBytesInFlight = std::size_t{1} << 30;
std::size_t requests_in_flight;
std::size_t request_bytes_in_flight;

// The script context of the page's current document, kept on its WebKitWebPage.
constexpr char kContextKey[] = "tovarelle-context";

bool is_our_page(const char* uri) {
  if (!uri || page_origin.empty()) return false;
  const std::size_t n = page_origin.size();
  return std::strncmp(uri, page_origin.c_str(), n) == 0 && uri[n] == '/';
}

// Maps the answer's memory file for reading. Returns nullptr when the descriptor is not a
// memory file sealed against change (the text must not move while it is read), or cannot
// be mapped.
void* map_body(int fd, std::size_t* size) {
  *size = tov::shell::sealed_file_size(fd);
  if (*size == 0) return nullptr;
  void* data = mmap(nullptr, *size, PROT_READ, MAP_PRIVATE, fd, 0);
  return data == MAP_FAILED ? nullptr : data;
}

// The answer's value from the mapped text, which ends in a NUL; `parsed` false: the text
// itself, as the JSON reader refused it (never one the shell wrote), for the page's own
// reading to fail the call.
JSCValue* answer_value(JSCContext* context, const char* data, std::size_t size, bool* parsed) {
  *parsed = std::memchr(data, '\0', size) == data + size - 1;
  if (*parsed) {
    if (JSCValue* value = jsc_value_new_from_json(context, data)) return value;
    jsc_context_clear_exception(context);
    *parsed = false;
  }
  GBytes* bytes = g_bytes_new_static(data, data[size - 1] == '\0' ? size - 1 : size);
  JSCValue* text = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  return text;
}

// Hands the answer's value to the page's bridge script.
void deliver(WebKitWebPage* page, const char* nonce, const char* token, const char* data,
             std::size_t size) {
  auto* context = static_cast<JSCContext*>(g_object_get_data(G_OBJECT(page), kContextKey));
  if (!context || !is_our_page(webkit_web_page_get_uri(page))) return;
  JSCValue* take = jsc_context_get_value(context, "__TOVARELLE_BODY__");
  if (jsc_value_is_function(take)) {
    bool parsed = false;
    JSCValue* value = answer_value(context, data, size, &parsed);
    JSCValue* result =
        jsc_value_function_call(take, G_TYPE_STRING, nonce, G_TYPE_STRING, token, JSC_TYPE_VALUE,
                                value, G_TYPE_BOOLEAN, parsed, G_TYPE_NONE);
    if (result) g_object_unref(result);
    g_object_unref(value);
  }
  g_object_unref(take);
}

// Tells the shell that the answer's memory file is closed here (whatever became of it).
void answer_taken(WebKitUserMessage* message) {
  webkit_user_message_send_reply(message, webkit_user_message_new("tovarelle.body.taken", nullptr));
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), "tovarelle.body") != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ss)")) || !fds ||
      g_unix_fd_list_get_length(fds) != 1) {
    answer_taken(message);
    return TRUE;
  }
  const char* nonce = nullptr;
  const char* token = nullptr;
  g_variant_get(params, "(&s&s)", &nonce, &token);

  // Taken from the message rather than copied, which could fail at the descriptor limit.
  int* stolen = g_unix_fd_list_steal_fds(fds, nullptr);
  const int fd = stolen[0];
  g_free(stolen);
  std::size_t size = 0;
  void* data = fd >= 0 ? map_body(fd, &size) : nullptr;
  if (fd >= 0) close(fd);  // the mapping keeps the memory
  if (data) {
    deliver(page, nonce, token, static_cast<const char*>(data), size);
    munmap(data, size);
  }
  answer_taken(message);
  return TRUE;
}

// The UTF-16 units that the UTF-8 text `p` stands for: one a character, two for one
// beyond the Basic Multilingual Plane. Eight bytes at a time, each byte of a word
// counting for itself: a continuation byte (10xxxxxx) adds nothing, a lead byte of four
// (11110xxx) adds one more. The counts add up in the bytes of a word for 255 words at
// most, then in 16-bit lanes, then in all.
std::size_t utf16_units(const unsigned char* p, std::size_t n) {
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  constexpr std::uint64_t kLanes = 0x00FF00FF00FF00FFu;
  const auto total = [](std::uint64_t bytes) {
    const std::uint64_t lanes = (bytes & kLanes) + ((bytes >> 8) & kLanes);
    return static_cast<std::size_t>((lanes * 0x0001000100010001u) >> 48);
  };
  std::size_t units = n, i = 0;
  while (i + 8 <= n) {
    std::uint64_t continuations = 0, fours = 0;
    for (int k = 0; k < 255 && i + 8 <= n; ++k, i += 8) {
      std::uint64_t x;
      std::memcpy(&x, p + i, 8);
      continuations += (x & ~(x << 1) & kHigh) >> 7;
      fours += (x & (x << 1) & (x << 2) & (x << 3) & kHigh) >> 7;
    }
    units = units - total(continuations) + total(fours);
  }
  for (; i < n; ++i) units = units - ((p[i] & 0xC0) == 0x80) + (p[i] >= 0xF0);
  return units;
}

// Zeroes the bytes (a request's text, all the same which) and lets them go.
void drop_bytes(GBytes* bytes) {
  gsize size = 0;
  if (void* data = const_cast<void*>(g_bytes_get_data(bytes, &size))) explicit_bzero(data, size);
  g_bytes_unref(bytes);
}

// The text's UTF-8 bytes as the command channel would carry it in a body, or none. The
// engine's conversion stops at a lone surrogate (a text can hold one; no JSON text
// written by the page does), where a request body has U+FFFD in its place and goes on:
// such a text is made well-formed first, so that both ways carry the same bytes.
GBytes* request_bytes(JSCValue* text, double units) {
  auto whole = [units](GBytes* bytes) {
    gsize size = 0;
    const auto* data = static_cast<const unsigned char*>(g_bytes_get_data(bytes, &size));
    return static_cast<double>(utf16_units(data, size)) == units;
  };
  GBytes* bytes = jsc_value_to_string_as_bytes(text);
  if (!bytes || whole(bytes)) return bytes;
  drop_bytes(bytes);
  bytes = nullptr;
  // The page's own String.prototype: when it has no such method any more, the text goes
  // in the body, without the error.
  JSCValue* fixed = jsc_value_object_invoke_method(text, "toWellFormed", G_TYPE_NONE);
  jsc_context_clear_exception(jsc_value_get_context(text));
  if (fixed && jsc_value_is_string(fixed)) bytes = jsc_value_to_string_as_bytes(fixed);
  if (fixed) g_object_unref(fixed);
  if (bytes && !whole(bytes)) {
    drop_bytes(bytes);
    bytes = nullptr;
  }
  return bytes;
}

// Sends the request's text to the shell; its token, or none when it can't go this way.
std::optional<std::string> send_request(WebKitWebPage* page, const char* nonce, GBytes* text) {
  gsize size = 0;
  auto* data = static_cast<char*>(const_cast<void*>(g_bytes_get_data(text, &size)));
  const int fd =
      size ? tov::shell::sealed_memory_file("tovarelle-request", {std::string_view(data, size)})
           : -1;
  if (fd < 0) return std::nullopt;
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
  std::string token = std::to_string(++request_serial);
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
      "tovarelle.request", g_variant_new("(ss)", nonce, token.c_str()), fds);
  g_object_unref(fds);
  ++requests_in_flight;
  request_bytes_in_flight += size;
  // The shell's answer, or the end of the message unanswered, or of the shell: the file
  // is no longer in flight.
  webkit_web_page_send_message_to_view(
      page, message, nullptr,
      +[](GObject* page, GAsyncResult* result, gpointer size) {
        if (WebKitUserMessage* reply =
                webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, nullptr))
          g_object_unref(reply);
        --requests_in_flight;
        request_bytes_in_flight -= GPOINTER_TO_SIZE(size);
      },
      GSIZE_TO_POINTER(size));
  return token;
}

// __TOVARELLE_REQUEST__(nonce, text): the token the shell will find the text under, or
// null (the call then sends the text as its body). Throws when the text is too large, or
// when too many are in flight already.
JSCValue* share_request(JSCValue* nonce, JSCValue* text, gpointer weak_page) {
  JSCContext* context = jsc_context_get_current();
  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(static_cast<GWeakRef*>(weak_page)));
  std::optional<std::string> token;
  const char* refusal = nullptr;
  if (page && is_our_page(webkit_web_page_get_uri(page)) && jsc_value_is_string(nonce) &&
      jsc_value_is_string(text)) {
    // Each UTF-16 unit takes one byte at least.
    JSCValue* length = jsc_value_object_get_property(text, "length");
    const double units = jsc_value_is_number(length) ? jsc_value_to_double(length) : -1;
    g_object_unref(length);
    if (units > static_cast<double>(kRequestMax))
      refusal = kTooLarge;
    else if (requests_in_flight >= kRequestsInFlight)
      refusal = kBusy;
    GBytes* bytes = refusal || units < 0 ? nullptr : request_bytes(text, units);
    const gsize size = bytes ? g_bytes_get_size(bytes) : 0;
    if (size > kRequestMax)
      refusal = kTooLarge;
    else if (request_bytes_in_flight + size > kRequestBytesInFlight)
      refusal = kBusy;
    else if (bytes) {
      char* nonce_text = jsc_value_to_string(nonce);
      token = send_request(page, nonce_text, bytes);
      g_free(nonce_text);
    }
    if (bytes) drop_bytes(bytes);  // sent, or refused
  }
  if (page) g_object_unref(page);
  if (refusal) {
    jsc_context_throw(context, refusal);
    return jsc_value_new_undefined(context);
  }
  return token ? jsc_value_new_string(context, token->c_str()) : jsc_value_new_null(context);
}

// Gives our page's document the function that sends a request through shared memory:
// not writable, not enumerable, not configurable, like the bridge script's globals.
void define_request_function(WebKitWebPage* page, JSCContext* context) {
  auto* weak_page = g_new0(GWeakRef, 1);
  g_weak_ref_init(weak_page, page);
  JSCValue* function = jsc_value_new_function(
      context, nullptr, G_CALLBACK(share_request), weak_page,
      +[](gpointer p) {
        g_weak_ref_clear(static_cast<GWeakRef*>(p));
        g_free(p);
      },
      JSC_TYPE_VALUE, 2, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global, "__TOVARELLE_REQUEST__",
                                        static_cast<JSCValuePropertyFlags>(0), function);
  g_object_unref(global);
  g_object_unref(function);
}

// Each new document of the top frame: its context is where bodies go from now on.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  if (is_our_page(webkit_frame_get_uri(frame))) define_request_function(page, context);
  g_object_set_data_full(G_OBJECT(page), kContextKey, context, g_object_unref);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new("tovarelle.ready", nullptr),
                                       nullptr, nullptr, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, GVariant* data) {
  // The password is typed and the records are shown in this process: no core file of it,
  // whatever limit it was given, and no ptrace by other processes of the user's.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  if (data && g_variant_is_of_type(data, G_VARIANT_TYPE_STRING))
    page_origin = g_variant_get_string(data, nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
