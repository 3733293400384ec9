// What the page asks of the native dialogs: read by the bridge from a shell operation's
// arguments (bridge/shell_op_args.h), shown by dialogs.h. Needs no GTK.
#pragma once

#include <string>
#include <vector>

namespace tov::shell {

enum class MessageKind { Info, Warning, Error };

struct MessageDialogOptions {
  std::string title;
  std::string text;
  MessageKind kind = MessageKind::Info;
  std::string ok_label;      // empty: "OK"
  std::string cancel_label;  // confirmation only; empty: "Cancel"
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; matched in any letter case
};

struct FileDialogOptions {
  std::string title;
  std::vector<FileFilter> filters;
  std::string default_path;  // a file name, or a path whose folder is opened
};

}  // namespace tov::shell
