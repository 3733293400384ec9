#include "shell/bridge/bridge.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "lib/error_log.h"
#include "lib/secret.h"
#include "shell/app_config.h"
#include "shell/bridge/shell_op_args.h"
#include "shell/bridge/tokens.h"
#include "shell/main_thread.h"
#include "shell/memory_file.h"

extern "C" const char tovarelle_bridge_js[];  // bridge.js, embedded by the build

namespace tov::shell {

using detail::kAnswered;
using detail::kFailed;

Bridge::Bridge(GtkWindow* window, WebKitWebView* view, WebKitUserContentManager* content)
    : window_(window), view_(view), content_(content) {
  inject_new_nonce();
}

void Bridge::inject_new_nonce() {
  const std::string nonce = detail::new_nonce();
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
    events_.clear();
    requests_.forget();
    refusal_logged_ = false;
  }
}

void Bridge::serve(WebKitURISchemeRequest* request) {
  const auto route = detail::parse_route(webkit_uri_scheme_request_get_uri(request),
                                         webkit_uri_scheme_request_get_path(request));
  const detail::Sender sender{webkit_uri_scheme_request_get_web_view(request) == view_,
                              webkit_web_view_get_uri(view_),
                              detail::request_header(request, "Origin"),
                              webkit_uri_scheme_request_get_http_method(request)};
  if (!detail::heard(sender, route, live_nonce_)) {
    // Not a call of the page the window shows: answered, and nothing else happens.
    if (!std::exchange(refusal_logged_, true))
      std::fprintf(stderr, "Tovarelle: refused a call that is not from the window's page\n");
    return Call(request, {}).finish(detail::kRefusedStatus, to_compact(Json(detail::kRefused)));
  }
  const Call call(request, route->nonce);
  detail::Target target{route->kind, route->name};
  const char* token = detail::request_header(request, "X-Tovarelle-Request");
  // The name first: a call that can't run is answered without a look at its text.
  if (auto refused = detail::refusal(target, dispatcher_ != nullptr)) {
    if (token) requests_.discard(token);
    return reply_error(call, *refused);
  }
  // The raw text can hold a password: zeroed as soon as it is parsed. Calls that carry
  // one are small and always come this way; only large ones name a shared text.
  const std::size_t max = target.kind == "op" ? detail::kShellOpArgsMax : kRequestMax;
  std::optional<std::string> body = detail::read_body(request, token ? 0 : max);
  if (token) {
    if (!body) {
      requests_.discard(token);
      return reply_error(call, detail::kTwoBodies);
    }
    return requests_.serve(call, std::move(target), token);
  }
  if (!body) return reply_error(call, kTooLarge);
  run(call, target, std::make_unique<detail::BodyText>(SecretString(std::move(*body))));
}

// Runs a call that `refusal` let through.
void Bridge::run(const Call& call, const detail::Target& target, std::unique_ptr<ArgsText> args) {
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
  if (args->text().size() > detail::kShellOpArgsMax) return reply_error(call, kTooLarge);
  auto parsed = args_from_text(args->text());
  args.reset();  // a body zeroes itself once read
  if (!parsed) return reply_error(call, parsed.error());
  if (auto op = detail::shell_op_named(target.name)) ops_.run(*op, call, *parsed);
}

gboolean Bridge::message_received(WebKitUserMessage* message) {
  const char* name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, "tovarelle.request") == 0) {
    requests_.arrived(message, live_nonce_);
    return TRUE;
  }
  if (g_strcmp0(name, "tovarelle.ready") != 0) return FALSE;
  answers_.helper_ready();
  return TRUE;
}

void Bridge::web_process_gone(WebKitWebProcessTerminationReason reason) {
  requests_.forget();
  answers_.process_gone();
  // Ended on purpose (the program never does that, WebKit might as the window goes).
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;

  const bool reload = reloads_.take(g_get_monotonic_time());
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
  if (answers_.answer(call, status, json_text)) return;
  call.finish(status, std::move(json_text));
}

void Bridge::reply_error(const Call& call, const std::string& text) {
  reply(call, false, to_compact(Json(text)));
}

void Bridge::emit(const std::string& event, const Json& payload) {
  events_.emit(live_nonce_, event, payload);
}

}  // namespace tov::shell
