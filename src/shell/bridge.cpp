#include "shell/bridge.h"

#include <algorithm>

#include "shell/app_config.h"
#include "shell/dialogs.h"
#include "shell/main_thread.h"
#include "shell/opener.h"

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

bool is_nonce(const std::string& s) {
  return s.size() == 32 && std::ranges::all_of(s, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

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

std::string answer_text(const Bridge::Call& call, bool ok, const std::string& json_text) {
  return "{\"n\":\"" + call.nonce + "\",\"id\":" + to_compact(call.id) +
         (ok ? ",\"ok\":true,\"v\":" : ",\"ok\":false,\"v\":") + json_text + "}";
}

}  // namespace

bool Bridge::admit(const std::string& nonce) {
  if (nonce == live_nonce_) return true;
  if (retired_.contains(nonce)) return false;
  // A new page load: the old page is gone for good.
  if (!live_nonce_.empty()) retired_.insert(std::move(live_nonce_));
  live_nonce_ = nonce;
  subscriptions_.clear();
  return true;
}

void Bridge::receive(JSCValue* message) {
  const char* uri = webkit_web_view_get_uri(view_);
  if (!uri || !is_page_url(uri) || !jsc_value_is_string(message)) return;
  g_autofree char* text = jsc_value_to_string(message);
  Json m = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!m.is_object()) return;
  auto nonce = m.find("n");
  auto id = m.find("id");
  if (nonce == m.end() || !nonce->is_string() || !is_nonce(nonce->get<std::string>()) ||
      id == m.end() || !id->is_number_unsigned())
    return;
  Call call{nonce->get<std::string>(), *id};
  if (!admit(call.nonce)) return;

  // Moved, not copied: an import's rows can be tens of megabytes.
  Json args = Json::object();
  if (auto given = m.find("args"); given != m.end()) args = std::move(*given);
  if (!args.is_object()) return reply_error(call, "The arguments must be an object.");

  if (auto cmd = m.find("cmd"); cmd != m.end() && cmd->is_string()) {
    std::string name = cmd->get<std::string>();
    const bool handled =
        dispatcher_ &&
        dispatcher_->invoke(name, std::move(args), [this, call](bool ok, std::string json) {
          post_to_main([this, call, ok, json = std::move(json)] { reply(call, ok, json); });
        });
    if (!handled) reply_error(call, not_found_text(name));
    return;
  }
  if (auto op = m.find("op"); op != m.end() && op->is_string()) {
    const std::string& name = op->get_ref<const std::string&>();
    for (const ShellOp& entry : kShellOps)
      if (entry.name == name) return (this->*entry.run)(call, args);
    return reply_error(call, "The shell operation " + name + " is not allowed.");
  }
  reply_error(call, "A call must name a command or a shell operation.");
}

void Bridge::reply(const Call& call, bool ok, const std::string& json_text) {
  if (call.nonce != live_nonce_) return;  // the page that asked has been replaced
  deliver(answer_text(call, ok, json_text));
}

void Bridge::reply_error(const Call& call, const std::string& text) {
  reply(call, false, to_compact(Json(text)));
}

void Bridge::deliver(const std::string& text) {
  // The answer travels as a string argument, never spliced into script text.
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

// The subscription's id is the listen call's own id (bridge.js relies on it).
void Bridge::op_listen(const Call& call, const Json& args) {
  auto event = text(args, "event");
  if (!event) return reply_error(call, "event.listen: " + event.error().text);
  subscriptions_.push_back({call.id, std::move(*event)});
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
