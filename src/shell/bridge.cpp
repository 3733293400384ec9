#include "shell/bridge.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <libsoup/soup.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <expected>
#include <optional>
#include <utility>

#include "lib/error_log.h"
#include "lib/secret.h"
#include "shell/app_config.h"
#include "shell/dialogs.h"
#include "shell/main_thread.h"
#include "shell/memory_file.h"
#include "shell/opener.h"

extern "C" const char tovarelle_bridge_js[];  // bridge.js, embedded by the build

namespace tov::shell {

// The access list: the shell operations the page may call, exactly those it uses.
const Bridge::ShellOp Bridge::kShellOps[] = {
    {"event.listen", &Bridge::op_listen},        {"event.unlisten", &Bridge::op_unlisten},
    {"app.version", &Bridge::op_version},        {"window.set_title", &Bridge::op_set_title},
    {"window.set_theme", &Bridge::op_set_theme}, {"dialog.message", &Bridge::op_message},
    {"dialog.confirm", &Bridge::op_confirm},     {"dialog.open", &Bridge::op_open},
    {"dialog.save", &Bridge::op_save},           {"opener.open_url", &Bridge::op_open_url},
};

namespace {

// The readers of a shell operation's arguments; their errors name the member.
Result<std::optional<std::string>> optional_text(const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return fail(user_error(std::string("`") + key + "` must be a string"));
  return it->get<std::string>();
}

Result<std::string> text(const Json& args, const char* key) {
  auto value = TRY(optional_text(args, key));
  if (!value) return fail(user_error(std::string("`") + key + "` is missing"));
  return *value;
}

Result<MessageDialogOptions> message_options(const Json& args) {
  MessageDialogOptions o;
  o.text = TRY(text(args, "text"));
  o.title = TRY(optional_text(args, "title")).value_or(std::string(kProductName));
  const std::string kind = TRY(optional_text(args, "kind")).value_or("info");
  if (kind == "warning")
    o.kind = MessageKind::Warning;
  else if (kind == "error")
    o.kind = MessageKind::Error;
  else if (kind != "info")
    return fail(user_error("`kind` must be \"info\", \"warning\" or \"error\""));
  o.ok_label = TRY(optional_text(args, "okLabel")).value_or("");
  o.cancel_label = TRY(optional_text(args, "cancelLabel")).value_or("");
  return o;
}

Result<FileDialogOptions> file_options(const Json& args) {
  FileDialogOptions o;
  o.title = TRY(optional_text(args, "title")).value_or("");
  o.default_path = TRY(optional_text(args, "defaultPath")).value_or("");
  auto filters = args.find("filters");
  if (filters == args.end() || filters->is_null()) return o;
  const auto bad = fail(user_error("`filters` must be a list of {name, extensions}"));
  if (!filters->is_array()) return bad;
  for (const Json& f : *filters) {
    if (!f.is_object()) return bad;
    FileFilter filter;
    filter.name = TRY(text(f, "name"));
    auto exts = f.find("extensions");
    if (exts == f.end() || !exts->is_array()) return bad;
    for (const Json& e : *exts) {
      if (!e.is_string() || e.get_ref<const std::string&>().empty()) return bad;
      filter.extensions.push_back(e.get<std::string>());
    }
    o.filters.push_back(std::move(filter));
  }
  return o;
}

// The answer's body: owned by the response until WebKit has read it, then zeroed (an
// answer can carry a recovery key) and freed.
GInputStream* body_stream(std::string text) {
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
  g_bytes_unref(bytes);
  return stream;
}

// The request's body, read whole from WebKit's copy of what the page sent; none when it
// holds more than `max` bytes, of which no more than that are read.
std::optional<std::string> read_body(WebKitURISchemeRequest* request, std::size_t max) {
  std::string text;
  g_autoptr(GInputStream) in = webkit_uri_scheme_request_get_http_body(request);
  if (!in) return text;
  const goffset length =
      soup_message_headers_get_content_length(webkit_uri_scheme_request_get_http_headers(request));
  if (length > 0 && static_cast<std::size_t>(length) > max) return std::nullopt;
  // Read into place: a grown string would leave a copy of the first part behind.
  text.resize(length > 0 ? static_cast<std::size_t>(length) + 1
                         : std::min<std::size_t>(64 * 1024, max + 1));
  std::size_t used = 0;
  for (;;) {
    if (used == text.size()) {
      if (used > max) break;
      std::string bigger(std::min(text.size() * 2, max + 1), '\0');
      std::copy_n(text.data(), used, bigger.data());
      secure_zero(text);
      text.swap(bigger);
    }
    const gssize n =
        g_input_stream_read(in, text.data() + used, text.size() - used, nullptr, nullptr);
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

// A call's arguments in its body, zeroed when they go.
class BodyText final : public ArgsText {
 public:
  explicit BodyText(SecretString body) : body_(std::move(body)) {}
  std::string_view text() const override { return body_.str(); }

 private:
  SecretString body_;
};

// The largest request text taken, in a body or from shared memory, and the largest
// arguments of a shell operation (a title, a message, a dialog's options): read on the
// main thread, which would stand still meanwhile.
constexpr std::size_t kRequestMax = std::size_t{1} << 30;
constexpr std::size_t kShellOpArgsMax = std::size_t{1} << 20;

// Whether `fd` is a memory file sealed against any change whose size is that of a
// request: the text must not move under its reader.
bool is_sealed_request(int fd) {
  const int seals = fcntl(fd, F_GET_SEALS);
  constexpr int kNeeded = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
  struct stat st {};
  return seals >= 0 && (seals & kNeeded) == kNeeded && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
         st.st_size > 0 && static_cast<std::size_t>(st.st_size) <= kRequestMax;
}

// The size of the memory file `fd`, or 0.
std::size_t file_size(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

// A request's text in its memory file, mapped read-only until this goes; `released`
// goes after it, on whichever thread read the text.
class MappedText final : public ArgsText {
 public:
  static std::unique_ptr<MappedText> map(int fd, std::shared_ptr<void> released) {
    const std::size_t size = file_size(fd);
    if (size == 0) return nullptr;
    void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) return nullptr;
    return std::unique_ptr<MappedText>(new MappedText(data, size, std::move(released)));
  }
  MappedText(const MappedText&) = delete;
  MappedText& operator=(const MappedText&) = delete;
  ~MappedText() override { munmap(data_, size_); }

  std::string_view text() const override { return {static_cast<const char*>(data_), size_}; }

 private:
  MappedText(void* data, std::size_t size, std::shared_ptr<void> released)
      : data_(data), size_(size), released_(std::move(released)) {}
  void* data_;
  std::size_t size_;
  std::shared_ptr<void> released_;
};

// Answers the helper's message that brought a request's memory file once the last owner
// of this goes, on any thread: until then the helper counts the file as in flight.
std::shared_ptr<void> release_when_done(WebKitUserMessage* message) {
  return std::shared_ptr<void>(g_object_ref(message), [](void* m) {
    post_to_main([m] {
      auto* message = static_cast<WebKitUserMessage*>(m);
      webkit_user_message_send_reply(
          message, webkit_user_message_new("tovarelle.request.released", nullptr));
      g_object_unref(message);
    });
  });
}

// A token as the helper writes them: the decimal serial of the request, from 1.
std::optional<unsigned long long> request_serial(std::string_view token) {
  if (token.empty() || token.size() > 19 || token.front() == '0') return std::nullopt;
  unsigned long long n = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}

// "/<nonce>/<kind>/<name>" of a command channel URL, the name percent-decoded.
struct Route {
  std::string nonce, kind, name;
};

std::optional<Route> route(WebKitURISchemeRequest* request) {
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri.starts_with(kCommandOrigin) || !uri.substr(kCommandOrigin.size()).starts_with('/'))
    return std::nullopt;
  std::string_view path = webkit_uri_scheme_request_get_path(request);
  if (!path.starts_with('/')) return std::nullopt;
  path.remove_prefix(1);
  const std::size_t a = path.find('/');
  if (a == std::string_view::npos) return std::nullopt;
  const std::size_t b = path.find('/', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  Route r{std::string(path.substr(0, a)), std::string(path.substr(a + 1, b - a - 1)), {}};
  const std::string escaped(path.substr(b + 1));
  g_autofree char* name = g_uri_unescape_string(escaped.c_str(), nullptr);
  if (!name) return std::nullopt;  // an escaped NUL
  r.name = name;
  return r;
}

// From this size on an answer goes through shared memory, when it can. Answers that
// carry a recovery key are far smaller, so their texts are always zeroed after use.
constexpr std::size_t kSharedBodyMin = 128 * 1024;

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
  if (body_token) {
    soup_message_headers_append(headers, "X-Tovarelle-Body", body_token);
    soup_message_headers_append(headers, "Access-Control-Expose-Headers", "X-Tovarelle-Body");
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// What a page load may leave with the shell of large requests: texts that no call has
// taken yet (the oldest goes first), calls whose text is not there yet, and how long
// such a call waits for it.
constexpr std::size_t kSharedRequestsKept = 8;
constexpr std::size_t kCallsWaiting = 8;
constexpr guint kRequestWaitMs = 3000;

// Answers sent to the helper through shared memory and not taken by it yet: a few, of
// this size together (any one answer may be larger, when it is the only one).
constexpr std::size_t kAnswersInFlight = 32;
constexpr std::size_t kAnswerBytesInFlight = std::size_t{1} << 30;

constexpr char kNoSharedRequest[] = "The call's arguments are not there.";
constexpr char kTwoBodies[] = "The call's arguments came twice.";
constexpr char kTooLarge[] = "The call's arguments are too large.";
constexpr char kBusy[] =
    "The window is still busy with earlier large calls. Try again in a moment.";

// The web process ended this many times within this long: the page is not loaded again.
constexpr std::size_t kReloadsAtMost = 3;
constexpr gint64 kReloadWindowUs = 60 * G_USEC_PER_SEC;

constexpr int kAnswered = 200;
constexpr int kFailed = 400;
constexpr int kRefused = 403;

}  // namespace

struct Bridge::Call::State {
  WebKitURISchemeRequest* request;
  std::string nonce;
  ~State() {
    if (request) g_object_unref(request);
  }
};

Bridge::Call::Call(WebKitURISchemeRequest* request, std::string nonce)
    : state_(std::make_shared<State>(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                                     std::move(nonce))) {}

const std::string& Bridge::Call::nonce() const {
  return state_->nonce;
}

void Bridge::Call::finish(int status, std::string json_text) const {
  WebKitURISchemeRequest* request = std::exchange(state_->request, nullptr);
  if (!request) return secure_zero(json_text);
  const auto size = static_cast<gint64>(json_text.size());
  g_autoptr(GInputStream) stream = body_stream(std::move(json_text));
  respond(request, status, stream, size, nullptr);
  g_object_unref(request);
}

void Bridge::Call::finish_shared(int status, const std::string& token) const {
  WebKitURISchemeRequest* request = std::exchange(state_->request, nullptr);
  if (!request) return;
  g_autoptr(GInputStream) stream = g_memory_input_stream_new();
  respond(request, status, stream, 0, token.c_str());
  g_object_unref(request);
}

void Bridge::Call::drop() const {
  if (WebKitURISchemeRequest* request = std::exchange(state_->request, nullptr)) {
    GError* gone = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "The page is gone.");
    webkit_uri_scheme_request_finish_error(request, gone);
    g_error_free(gone);
    g_object_unref(request);
  }
}

Bridge::Bridge(GtkWindow* window, WebKitWebView* view, WebKitUserContentManager* content)
    : window_(window), view_(view), content_(content) {
  inject_new_nonce();
}

Bridge::~Bridge() {
  forget_requests();
}

void Bridge::inject_new_nonce() {
  unsigned char raw[16];
  randombytes_buf(raw, sizeof raw);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string nonce;
  for (unsigned char b : raw) (nonce += kHex[b >> 4]) += kHex[b & 15];
  injected_nonce_ = nonce;

  const std::string source = std::string("(") + tovarelle_bridge_js + ")(\"" + nonce + "\");";
  const std::string page_pattern = std::string(kPageOrigin) + "/*";
  const char* const allow[] = {page_pattern.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_remove_all_scripts(content_);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
}

void Bridge::load_changed(WebKitLoadEvent event) {
  if (event == WEBKIT_LOAD_STARTED) {
    // The document this load makes gets a nonce no earlier page has seen.
    inject_new_nonce();
  } else if (event == WEBKIT_LOAD_COMMITTED && live_nonce_ != injected_nonce_) {
    // The earlier page is gone for good: its subscriptions end, its answers are dropped.
    live_nonce_ = injected_nonce_;
    subscriptions_.clear();
    forget_requests();
    refusal_logged_ = false;
  }
}

void Bridge::serve(WebKitURISchemeRequest* request) {
  const auto r = route(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* origin =
      soup_message_headers_get_one(webkit_uri_scheme_request_get_http_headers(request), "Origin");
  const char* page = webkit_web_view_get_uri(view_);
  const bool ours = webkit_uri_scheme_request_get_web_view(request) == view_ && page &&
                    is_page_url(page) && origin && origin == kPageOrigin && method &&
                    std::string_view(method) == "POST";
  if (!ours || !r || r->nonce.empty() || r->nonce != live_nonce_) {
    // Not a call of the page the window shows: answered, and nothing else happens.
    if (!std::exchange(refusal_logged_, true))
      std::fprintf(stderr, "Tovarelle: refused a call that is not from the window's page\n");
    return Call(request, {}).finish(kRefused, to_compact(Json("The call was refused.")));
  }
  const Call call(request, r->nonce);
  Target target{r->kind, r->name};
  const char* token = soup_message_headers_get_one(
      webkit_uri_scheme_request_get_http_headers(request), "X-Tovarelle-Request");
  // The name first: a call that can't run is answered without a look at its text.
  if (auto refused = refusal(target)) {
    if (token) take_kept(token);  // a text is taken once
    return reply_error(call, *refused);
  }
  // The raw text can hold a password: zeroed as soon as it is parsed. Calls that carry
  // one are small and always come this way; only large ones name a shared text.
  const std::size_t max = target.kind == "op" ? kShellOpArgsMax : kRequestMax;
  std::optional<std::string> body = read_body(request, token ? 0 : max);
  if (token) {
    if (!body) {
      take_kept(token);
      return reply_error(call, kTwoBodies);
    }
    return serve_shared(call, std::move(target), token);
  }
  if (!body) return reply_error(call, kTooLarge);
  run(call, target, std::make_unique<BodyText>(SecretString(std::move(*body))));
}

// Why a call of `target` can't run, whatever its arguments; none when it can.
std::optional<std::string> Bridge::refusal(const Target& target) const {
  if (target.kind == "cmd")
    return dispatcher_ && find_command(target.name) ? std::nullopt
                                                    : std::optional(not_found_text(target.name));
  if (target.kind == "op") {
    for (const ShellOp& entry : kShellOps)
      if (entry.name == target.name) return std::nullopt;
    return "The shell operation " + target.name + " is not allowed.";
  }
  return "A call must name a command or a shell operation.";
}

// Runs a call that `refusal` let through.
void Bridge::run(const Call& call, const Target& target, std::unique_ptr<ArgsText> args) {
  if (target.kind == "cmd") {
    // Read by the worker that runs the command: an import's rows take a while to read,
    // and the window would stand still meanwhile.
    const auto answer = [this, call](bool ok, std::string json) {
      post_to_main(
          [this, call, ok, json = std::move(json)]() mutable { reply(call, ok, std::move(json)); });
    };
    dispatcher_->invoke(target.name, std::move(args), answer);
    return;
  }
  // Nothing of a large text is read: a shared one is only mapped so far.
  if (args->text().size() > kShellOpArgsMax) return reply_error(call, kTooLarge);
  auto parsed = args_from_text(args->text());
  args.reset();  // a body zeroes itself once read
  if (!parsed) return reply_error(call, parsed.error());
  for (const ShellOp& entry : kShellOps)
    if (entry.name == target.name) return (this->*entry.run)(call, *parsed);
}

// A call whose arguments' text the helper put in shared memory under `token`. The text
// and the call travel separately, so either may come first: a call before its text
// waits for it (a while, and a few at most); a token that came already and was taken,
// that another call waits for, or that the helper can't have written, is refused at once.
void Bridge::serve_shared(const Call& call, Target target, const std::string& token) {
  if (auto kept = take_kept(token)) return run_shared(call, target, std::move(*kept));
  const auto serial = request_serial(token);
  if (!serial || *serial <= last_request_serial_ ||
      std::ranges::find(waiting_calls_, token, &WaitingCall::token) != waiting_calls_.end())
    return reply_error(call, kNoSharedRequest);
  if (waiting_calls_.size() == kCallsWaiting) {
    WaitingCall oldest = std::move(waiting_calls_.front());
    waiting_calls_.erase(waiting_calls_.begin());
    g_source_remove(oldest.timeout);
    reply_error(oldest.call, kNoSharedRequest);
  }
  auto* expiry = new std::pair<Bridge*, std::string>(this, token);
  const guint timeout = g_timeout_add_full(
      G_PRIORITY_DEFAULT, kRequestWaitMs,
      +[](gpointer p) {
        auto* e = static_cast<std::pair<Bridge*, std::string>*>(p);
        e->first->expire_waiting(e->second);
        return G_SOURCE_REMOVE;
      },
      expiry, +[](gpointer p) { delete static_cast<std::pair<Bridge*, std::string>*>(p); });
  waiting_calls_.push_back({token, call, std::move(target), timeout});
}

// The memory file kept under `token`, no longer kept (closed once the caller drops it).
std::optional<Bridge::SharedRequest> Bridge::take_kept(std::string_view token) {
  auto kept = std::ranges::find(shared_requests_, token, &SharedRequest::token);
  if (kept == shared_requests_.end()) return std::nullopt;
  SharedRequest taken = std::move(*kept);
  shared_requests_.erase(kept);
  return taken;
}

void Bridge::SharedRequest::close_file() {
  if (fd_ >= 0) close(std::exchange(fd_, -1));
}

void Bridge::expire_waiting(const std::string& token) {
  auto it = std::ranges::find(waiting_calls_, token, &WaitingCall::token);
  if (it == waiting_calls_.end()) return;
  const Call call = it->call;
  waiting_calls_.erase(it);  // its timeout is the one running now
  reply_error(call, kNoSharedRequest);
}

// Runs the call with the arguments read from the request's memory file (closed here).
// The command's worker reads them straight from the mapping and unmaps it as soon as
// they are read.
void Bridge::run_shared(const Call& call, const Target& target, SharedRequest request) {
  auto mapped = MappedText::map(request.fd(), request.released());
  request = SharedRequest({}, -1, nullptr);  // the mapping keeps the memory
  if (!mapped) return reply_error(call, kNoSharedRequest);
  run(call, target, std::move(mapped));
}

// A large request's text from the helper: kept under its token for the call that names
// it, or handed to that call when it came first.
void Bridge::take_shared_request(WebKitUserMessage* message) {
  GVariant* params = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ss)")) || !fds ||
      g_unix_fd_list_get_length(fds) != 1)
    return;
  const char* nonce = nullptr;
  const char* token = nullptr;
  g_variant_get(params, "(&s&s)", &nonce, &token);
  const auto serial = request_serial(token);
  // Taken from the message rather than copied: one descriptor a request, not two.
  int* stolen = g_unix_fd_list_steal_fds(fds, nullptr);
  SharedRequest request{token, stolen[0], release_when_done(message)};
  g_free(stolen);
  if (live_nonce_.empty() || nonce != live_nonce_ || !serial || !is_sealed_request(request.fd()))
    return;
  last_request_serial_ = std::max(last_request_serial_, *serial);

  auto waiting = std::ranges::find(waiting_calls_, std::string_view(token), &WaitingCall::token);
  if (waiting != waiting_calls_.end()) {
    WaitingCall w = std::move(*waiting);
    waiting_calls_.erase(waiting);
    g_source_remove(w.timeout);
    return run_shared(w.call, w.target, std::move(request));
  }
  if (shared_requests_.size() == kSharedRequestsKept) shared_requests_.pop_front();
  shared_requests_.push_back(std::move(request));
}

// The page load's large requests end with it: its kept texts are closed, its waiting
// calls dropped.
void Bridge::forget_requests() {
  shared_requests_.clear();
  for (WaitingCall& w : waiting_calls_) {
    g_source_remove(w.timeout);
    w.call.drop();
  }
  waiting_calls_.clear();
  last_request_serial_ = 0;
}

gboolean Bridge::message_received(WebKitUserMessage* message) {
  const char* name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, "tovarelle.request") == 0) {
    take_shared_request(message);
    return TRUE;
  }
  if (g_strcmp0(name, "tovarelle.ready") != 0) return FALSE;
  helper_ready_ = true;
  return TRUE;
}

void Bridge::web_process_gone(WebKitWebProcessTerminationReason reason) {
  helper_ready_ = false;
  forget_requests();
  // What was sent to the process went with it; its messages' callbacks count no more.
  *answers_ = {0, 0, answers_->generation + 1};
  // Ended on purpose (the program never does that, WebKit might as the window goes).
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;

  const gint64 now = g_get_monotonic_time();
  while (!reloads_.empty() && now - reloads_.front() > kReloadWindowUs) reloads_.pop_front();
  const bool reload = reloads_.size() < kReloadsAtMost;
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                        ? "it used more memory than allowed"
                        : "it crashed";
  append_error_entry("backend",
                     reload ? "The window's page stopped; it was loaded again, and an open "
                              "workspace locked."
                            : "The window's page stopped again and was not loaded again.",
                     std::string("Its web process ended: ") + why + ".");
  std::fprintf(stderr, "Tovarelle: the window's web process ended (%s)\n", why);
  if (!reload) return;
  reloads_.push_back(now);
  // Locked before the page comes back, so that it finds the workspace closed: the page
  // that held it is gone, and who uses the window now signs in again.
  if (!dispatcher_) return reload_after_end();
  dispatcher_->invoke("lock", Json::object(),
                      [this](bool, std::string) { post_to_main([this] { reload_after_end(); }); });
}

void Bridge::reload_after_end() {
  webkit_web_view_load_uri(view_, std::string(kStartPage).c_str());
}

void Bridge::reply(const Call& call, bool ok, std::string json_text) {
  if (call.nonce() != live_nonce_) {  // the page that asked has been replaced
    secure_zero(json_text);
    return call.drop();
  }
  const int status = ok ? kAnswered : kFailed;
  if (helper_ready_ && json_text.size() >= kSharedBodyMin) {
    const AnswersInFlight& sent = *answers_;
    if (sent.files >= kAnswersInFlight ||
        (sent.files > 0 && sent.bytes + json_text.size() > kAnswerBytesInFlight)) {
      secure_zero(json_text);
      return call.finish(kFailed, to_compact(Json(kBusy)));
    }
    if (auto token = share_body(call.nonce(), json_text)) {
      secure_zero(json_text);
      return call.finish_shared(status, *token);
    }
  }
  call.finish(status, std::move(json_text));
}

// Sends the text to the helper in the web process as a sealed memory file; the token
// that the page's call will find it under, or nothing when no memory file could be made.
// The file counts as in flight until the helper says it took it (or its process ended).
std::optional<std::string> Bridge::share_body(const std::string& nonce, std::string_view text) {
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
  ++answers_->files;
  answers_->bytes += text.size();
  webkit_web_view_send_message_to_page(
      view_, message, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer p) {
        const std::unique_ptr<Sent> sent(static_cast<Sent*>(p));
        if (WebKitUserMessage* reply =
                webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
          g_object_unref(reply);
        const auto in_flight = sent->in_flight.lock();
        if (!in_flight || in_flight->generation != sent->generation) return;
        --in_flight->files;
        in_flight->bytes -= sent->bytes;
      },
      new Sent{answers_, answers_->generation, text.size()});
  return token;
}

void Bridge::reply_error(const Call& call, const std::string& text) {
  reply(call, false, to_compact(Json(text)));
}

void Bridge::deliver(const std::string& text) {
  // The event travels as a string argument, never spliced into script text.
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  const bool valid = g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
  g_variant_builder_add(&builder, "{sv}", "m", g_variant_new_string(valid ? text.c_str() : "{}"));
  webkit_web_view_call_async_javascript_function(view_, "window.__TOVARELLE_DELIVER__(m);", -1,
                                                 g_variant_builder_end(&builder), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
}

void Bridge::emit(const std::string& event, const Json& payload) {
  const std::string value = to_compact(payload);
  for (const Subscription& s : subscriptions_)
    if (s.event == event)
      deliver("{\"n\":\"" + live_nonce_ + "\",\"sub\":" + to_compact(s.id) + ",\"v\":" + value +
              "}");
}

// The page numbers its subscriptions itself, so that its handler is in place before the
// subscription holds.
void Bridge::op_listen(const Call& call, const Json& args) {
  auto event = text(args, "event");
  if (!event) return reply_error(call, "event.listen: " + event.error().text);
  auto sub = args.find("sub");
  if (sub == args.end() || !sub->is_number_unsigned())
    return reply_error(call, "event.listen: `sub` must be a subscription id");
  subscriptions_.push_back({*sub, std::move(*event)});
  reply(call, true, "null");
}

void Bridge::op_unlisten(const Call& call, const Json& args) {
  auto sub = args.find("sub");
  if (sub == args.end() || !sub->is_number_unsigned())
    return reply_error(call, "event.unlisten: `sub` must be a subscription id");
  std::erase_if(subscriptions_, [&](const Subscription& s) { return s.id == *sub; });
  reply(call, true, "null");
}

void Bridge::op_version(const Call& call, const Json&) {
  reply(call, true, to_compact(Json(kVersion)));
}

void Bridge::op_set_title(const Call& call, const Json& args) {
  auto title = text(args, "title");
  if (!title) return reply_error(call, "window.set_title: " + title.error().text);
  gtk_window_set_title(window_, title->c_str());
  reply(call, true, "null");
}

void Bridge::op_set_theme(const Call& call, const Json& args) {
  auto theme = optional_text(args, "theme");
  if (!theme || (*theme && **theme != "light" && **theme != "dark"))
    return reply_error(call, "window.set_theme: `theme` must be \"light\", \"dark\" or null");
  // Each change restyles the whole window and the page: the page says its theme again
  // whenever its colour scheme changes, mostly unchanged.
  if (*theme == theme_) return reply(call, true, "null");
  theme_ = *theme;
  GtkSettings* settings = gtk_settings_get_default();
  if (!*theme)
    gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
  else
    g_object_set(settings, "gtk-application-prefer-dark-theme", **theme == "dark", nullptr);
  reply(call, true, "null");
}

void Bridge::op_message(const Call& call, const Json& args) {
  auto options = message_options(args);
  if (!options) return reply_error(call, "dialog.message: " + options.error().text);
  show_message(window_, *options, [this, call] { reply(call, true, "null"); });
}

void Bridge::op_confirm(const Call& call, const Json& args) {
  auto options = message_options(args);
  if (!options) return reply_error(call, "dialog.confirm: " + options.error().text);
  show_confirmation(window_, *options,
                    [this, call](bool ok) { reply(call, true, ok ? "true" : "false"); });
}

void Bridge::op_open(const Call& call, const Json& args) {
  auto options = file_options(args);
  if (!options) return reply_error(call, "dialog.open: " + options.error().text);
  choose_file_to_open(window_, *options, [this, call](Result<std::optional<std::string>> path) {
    if (!path) return reply_error(call, path.error().text);
    reply(call, true, *path ? to_compact(Json(**path)) : "null");
  });
}

void Bridge::op_save(const Call& call, const Json& args) {
  auto options = file_options(args);
  if (!options) return reply_error(call, "dialog.save: " + options.error().text);
  choose_file_to_save(window_, *options, [this, call](Result<std::optional<std::string>> path) {
    if (!path) return reply_error(call, path.error().text);
    reply(call, true, *path ? to_compact(Json(**path)) : "null");
  });
}

void Bridge::op_open_url(const Call& call, const Json& args) {
  auto url = text(args, "url");
  if (!url) return reply_error(call, "opener.open_url: " + url.error().text);
  open_url(window_, *url, [this, call](Status opened) {
    if (!opened) return reply_error(call, opened.error().text);
    reply(call, true, "null");
  });
}

}  // namespace tov::shell
