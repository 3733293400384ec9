// The native dialogs the page calls: message, two-button confirmation, open file and
// save file. Each is shown modal to the window and answers once, through its callback,
// on the main thread; none of them runs a nested main loop. One whose window is destroyed
// first never answers: its callback is freed unrun.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/app_error.h"
#include "shell/dialog_options.h"

namespace tov::shell {

// One button; `done` runs when the dialog is closed in any way. The title names the
// dialog, also to a screen reader.
void show_message(GtkWindow* parent, const MessageDialogOptions& options,
                  std::function<void()> done);
// Two buttons; `done(true)` only for the OK button (Escape and closing the dialog answer
// false). Enter chooses Cancel: the confirmations guard destructive steps.
void show_confirmation(GtkWindow* parent, const MessageDialogOptions& options,
                       std::function<void(bool)> done);

// The chosen path, or nullopt when the user cancelled. A path that is not valid UTF-8
// is refused with an error rather than passed on with its bytes replaced.
using PathCallback = std::function<void(Result<std::optional<std::string>>)>;

// Without a title they are titled "Open" and "Save As". Both start in the folder of an
// absolute default path, else in `start_folder()`: never
// in the process's working directory, which is wherever the program was launched from.
void choose_file_to_open(GtkWindow* parent, const FileDialogOptions& options, PathCallback done);
// On save, a name typed without the chosen filter's extension gets it appended; when the
// name so made is taken (a dangling symbolic link too), the user is asked before it is
// replaced. A path with a line break is refused.
void choose_file_to_save(GtkWindow* parent, const FileDialogOptions& options, PathCallback done);

// Answers every dialog shown now as its Cancel would (a message as closed), the replace
// question of a save included: the workspace a lock closed is not the one to act on.
void cancel_open_dialogs();

// The user's Documents folder, or the home folder when there is none.
std::string start_folder();

// The extension to append to `path` for `filter`: empty when the path's file name already
// ends in one of the filter's extensions (any letter case) or the filter has none.
std::string missing_extension(const std::string& path, const FileFilter& filter);

}  // namespace tov::shell
