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
// garbage, for the same value.
//
// A large request goes the other way: the bridge script hands its arguments' text to
// __TOVARELLE_REQUEST__(nonce, text), which this helper defines in our page's document.
// It writes the text's UTF-8 bytes into a sealed memory file, sends the descriptor to
// the shell in a "tovarelle.request" message (the nonce and a token) and answers the
// token, which the call then names instead of sending a body; WebKit would otherwise
// copy the request several times on its way to the shell and hand it over in pieces.
//
// The helper says "tovarelle.ready" to the shell once its page exists, so that the shell
// uses shared memory only when this helper is there to take it. Only the top frame of
// our own pages is ever handed anything or given the function; the page origin comes
// from the shell as the extension's initialization data.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <optional>
#include <string>

#include "shell/memory_file.h"

namespace {

std::string page_origin;            // "tovarelle://app", from the shell
unsigned long long request_serial;  // the tokens of shared requests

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
  const int seals = fcntl(fd, F_GET_SEALS);
  constexpr int kNeeded = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
  if (seals < 0 || (seals & kNeeded) != kNeeded) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_size <= 0) return nullptr;
  *size = static_cast<std::size_t>(st.st_size);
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

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), "tovarelle.body") != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ss)")) || !fds ||
      g_unix_fd_list_get_length(fds) != 1)
    return TRUE;
  const char* nonce = nullptr;
  const char* token = nullptr;
  g_variant_get(params, "(&s&s)", &nonce, &token);

  const int fd = g_unix_fd_list_get(fds, 0, nullptr);
  if (fd < 0) return TRUE;
  std::size_t size = 0;
  void* data = map_body(fd, &size);
  close(fd);  // the mapping keeps the memory
  if (!data) return TRUE;
  deliver(page, nonce, token, static_cast<const char*>(data), size);
  munmap(data, size);
  return TRUE;
}

// Sends the request's text to the shell; its token, or none when it can't go this way.
std::optional<std::string> send_request(WebKitWebPage* page, const char* nonce, GBytes* text) {
  gsize size = 0;
  auto* data = static_cast<char*>(const_cast<void*>(g_bytes_get_data(text, &size)));
  const int fd =
      size ? tov::shell::sealed_memory_file("tovarelle-request", {std::string_view(data, size)})
           : -1;
  // The shell reads the file; this copy of the arguments goes now.
  if (data) explicit_bzero(data, size);
  if (fd < 0) return std::nullopt;
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
  std::string token = std::to_string(++request_serial);
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
      "tovarelle.request", g_variant_new("(ss)", nonce, token.c_str()), fds);
  g_object_unref(fds);
  webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
  return token;
}

// __TOVARELLE_REQUEST__(nonce, text): the token the shell will find the text under, or
// null (the call then sends the text as its body).
JSCValue* share_request(JSCValue* nonce, JSCValue* text, gpointer weak_page) {
  JSCContext* context = jsc_context_get_current();
  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(static_cast<GWeakRef*>(weak_page)));
  std::optional<std::string> token;
  if (page && is_our_page(webkit_web_page_get_uri(page)) && jsc_value_is_string(nonce) &&
      jsc_value_is_string(text)) {
    char* nonce_text = jsc_value_to_string(nonce);
    if (GBytes* bytes = jsc_value_to_string_as_bytes(text)) {
      token = send_request(page, nonce_text, bytes);
      g_bytes_unref(bytes);
    }
    g_free(nonce_text);
  }
  if (page) g_object_unref(page);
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
  if (data && g_variant_is_of_type(data, G_VARIANT_TYPE_STRING))
    page_origin = g_variant_get_string(data, nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
