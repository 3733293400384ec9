/*
 * Reads each shell operation's JSON arguments into typed options, or into a user error for the
 * page. Small readers (optional_text, text, subscription) check single members. message_options
 * and file_options build whole dialog options from them. for_op puts the operation's name before
 * any error they return, so a missing URL reads "opener.open_url: `url` is missing".
 */
#include "shell/bridge/shell_op_args.h"

#include <utility>

#include "shell/app_config.h"

namespace tov::shell::detail {
namespace {

Result<std::optional<std::string>> optional_text(const Json& args, const char* key) {
  auto it = args.find(key);
  // An absent member and one set to null are both read as none; only a present non-string is an
  // error.
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return fail(user_error(std::string("`") + key + "` must be a string"));
  return it->get<std::string>();
}

Result<std::string> text(const Json& args, const char* key) {
  auto value = TRY(optional_text(args, key));
  if (!value) return fail(user_error(std::string("`") + key + "` is missing"));
  return *value;
}

Result<Json> subscription(const Json& args) {
  auto sub = args.find("sub");
  if (sub == args.end() || !sub->is_number_unsigned())
    return fail(user_error("`sub` must be a subscription id"));
  // The id is returned as the JSON value itself, not converted.
  return *sub;
}

Result<MessageDialogOptions> message_options(const Json& args) {
  MessageDialogOptions o;
  o.text = TRY(text(args, "text"));
  o.title = TRY(optional_text(args, "title")).value_or(std::string(kProductName));
  // A missing or null kind means "info"; any text other than the three is refused rather than
  // defaulted.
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
  // One malformed filter, or one empty or non-string extension, fails the whole read; no filter is
  // dropped.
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

// The reader's error led by the operation's name.
template <class T>
Result<T> for_op(Result<T> read, std::string_view op) {
  if (!read) return fail(user_error(std::string(op) + ": " + read.error().text));
  return read;
}

}  // namespace

Result<Listen> read_listen(const Json& args) {
  // The event is read before the subscription, so when both are wrong the page hears about the
  // event.
  auto event = for_op(text(args, "event"), "event.listen");
  if (!event) return fail(event.error());
  Json sub = TRY(for_op(subscription(args), "event.listen"));
  return Listen{std::move(sub), std::move(*event)};
}

Result<Json> read_unlisten(const Json& args) {
  return for_op(subscription(args), "event.unlisten");
}

Result<std::string> read_title(const Json& args) {
  return for_op(text(args, "title"), "window.set_title");
}

Result<std::optional<std::string>> read_theme(const Json& args) {
  auto theme = optional_text(args, "theme");
  // Not wrapped by for_op, so a non-string theme gets this message instead of optional_text's;
  // null or an absent theme passes as none.
  if (!theme || (*theme && **theme != "light" && **theme != "dark"))
    return fail(user_error("window.set_theme: `theme` must be \"light\", \"dark\" or null"));
  return *theme;
}

Result<MessageDialogOptions> read_message(const Json& args, std::string_view op) {
  return for_op(message_options(args), op);
}

Result<FileDialogOptions> read_file_dialog(const Json& args, std::string_view op) {
  return for_op(file_options(args), op);
}

Result<std::string> read_url(const Json& args) {
  return for_op(text(args, "url"), "opener.open_url");
}

}  // namespace tov::shell::detail
