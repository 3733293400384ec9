// The readers of the shell operations' arguments. Each error is the text the page is
// answered with, led by the operation's name and naming the member at fault.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app_error.h"
#include "lib/json.h"
#include "shell/dialog_options.h"

namespace tov::shell::detail {

// The largest arguments of a shell operation (a title, a message, a dialog's options):
// read on the main thread, which would stand still meanwhile.
inline constexpr std::size_t kShellOpArgsMax = std::size_t{1} << 20;

// event.listen: the page numbers its subscriptions itself, so that its handler is in
// place before the subscription holds.
struct Listen {
  Json sub;
  std::string event;
};
Result<Listen> read_listen(const Json& args);
// event.unlisten: the subscription's id.
Result<Json> read_unlisten(const Json& args);
// window.set_title.
Result<std::string> read_title(const Json& args);
// window.set_theme: "light" or "dark", or none to follow the desktop.
Result<std::optional<std::string>> read_theme(const Json& args);
// dialog.message and dialog.confirm (`op`), titled with the product's name by default.
Result<MessageDialogOptions> read_message(const Json& args, std::string_view op);
// dialog.open and dialog.save (`op`).
Result<FileDialogOptions> read_file_dialog(const Json& args, std::string_view op);
// opener.open_url.
Result<std::string> read_url(const Json& args);

}  // namespace tov::shell::detail
