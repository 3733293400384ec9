/*
 * Runs each allowed shell operation for a call and answers it through the reply callback. run
 * picks the handler by ShellOp. Each handler reads its arguments and answers a bad read at once
 * with the reader's error; otherwise it acts on the window, the event list or the GTK settings.
 * Dialogs and the URL opener answer later, from their own callbacks, which capture this, so the
 * object must outlive any dialog or opening it started.
 */
#include "shell/bridge/shell_ops.h"

#include "shell/app_config.h"
#include "shell/bridge/shell_op_args.h"
#include "shell/dialogs.h"
#include "shell/opener.h"

namespace tov::shell::detail {

void ShellOps::run(ShellOp op, const Call& call, const Json& args) {
  switch (op) {
    case ShellOp::Listen:
      return listen(call, args);
    case ShellOp::Unlisten:
      return unlisten(call, args);
    case ShellOp::Version:
      // Needs no arguments: the answer is the version as a JSON string.
      return reply_(call, true, to_compact(Json(kVersion)));
    case ShellOp::SetTitle:
      return set_title(call, args);
    case ShellOp::SetTheme:
      return set_theme(call, args);
    case ShellOp::Message:
      return message(call, args);
    case ShellOp::Confirm:
      return confirm(call, args);
    case ShellOp::Open:
      return open(call, args);
    case ShellOp::Save:
      return save(call, args);
    case ShellOp::OpenUrl:
      return open_url(call, args);
  }
}

void ShellOps::answer_error(const Call& call, const std::string& text) {
  // The error text is JSON-encoded, so quotes and backslashes in it reach the page inside one
  // string, with ok false.
  reply_(call, false, to_compact(Json(text)));
}

void ShellOps::listen(const Call& call, const Json& args) {
  auto asked = read_listen(args);
  if (!asked) return answer_error(call, asked.error().text);
  events_.listen(std::move(asked->sub), std::move(asked->event));
  reply_(call, true, "null");
}

void ShellOps::unlisten(const Call& call, const Json& args) {
  auto sub = read_unlisten(args);
  if (!sub) return answer_error(call, sub.error().text);
  events_.unlisten(*sub);
  reply_(call, true, "null");
}

void ShellOps::set_title(const Call& call, const Json& args) {
  auto title = read_title(args);
  if (!title) return answer_error(call, title.error().text);
  gtk_window_set_title(window_, title->c_str());
  reply_(call, true, "null");
}

void ShellOps::set_theme(const Call& call, const Json& args) {
  auto theme = read_theme(args);
  if (!theme) return answer_error(call, theme.error().text);
  // Each change restyles the whole window and the page: the page says its theme again
  // whenever its colour scheme changes, mostly unchanged.
  if (*theme == theme_) return reply_(call, true, "null");
  theme_ = *theme;
  GtkSettings* settings = gtk_settings_get_default();
  // None hands the choice back to the desktop by resetting the property; a name sets prefer-dark
  // true only for "dark". Since theme_ starts as none, a first call with null only replies.
  if (!*theme)
    gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
  else
    g_object_set(settings, "gtk-application-prefer-dark-theme", **theme == "dark", nullptr);
  reply_(call, true, "null");
}

void ShellOps::message(const Call& call, const Json& args) {
  auto options = read_message(args, shell_op_name(ShellOp::Message));
  if (!options) return answer_error(call, options.error().text);
  // The call is answered when the message is dismissed, not now; the call is captured by value
  // into the callback.
  show_message(window_, *options, [this, call] { reply_(call, true, "null"); });
}

void ShellOps::confirm(const Call& call, const Json& args) {
  auto options = read_message(args, shell_op_name(ShellOp::Confirm));
  if (!options) return answer_error(call, options.error().text);
  show_confirmation(window_, *options,
                    [this, call](bool ok) { reply_(call, true, ok ? "true" : "false"); });
}

void ShellOps::open(const Call& call, const Json& args) {
  auto options = read_file_dialog(args, shell_op_name(ShellOp::Open));
  if (!options) return answer_error(call, options.error().text);
  choose_file_to_open(window_, *options, [this, call](Result<std::optional<std::string>> path) {
    if (!path) return answer_error(call, path.error().text);
    // A dialog error answers as an error; no chosen path answers null, and a path answers its JSON
    // string.
    reply_(call, true, *path ? to_compact(Json(**path)) : "null");
  });
}

void ShellOps::save(const Call& call, const Json& args) {
  auto options = read_file_dialog(args, shell_op_name(ShellOp::Save));
  if (!options) return answer_error(call, options.error().text);
  choose_file_to_save(window_, *options, [this, call](Result<std::optional<std::string>> path) {
    if (!path) return answer_error(call, path.error().text);
    reply_(call, true, *path ? to_compact(Json(**path)) : "null");
  });
}

void ShellOps::open_url(const Call& call, const Json& args) {
  auto url = read_url(args);
  if (!url) return answer_error(call, url.error().text);
  // Qualified because an unqualified open_url here would name this member function rather than the
  // shell's opener.
  tov::shell::open_url(window_, *url, [this, call](Status opened) {
    if (!opened) return answer_error(call, opened.error().text);
    reply_(call, true, "null");
  });
}

}  // namespace tov::shell::detail
