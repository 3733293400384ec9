#include "shell/dialogs.h"

#include <glib/gstdio.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace tov::shell {
namespace {

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
      return GTK_MESSAGE_ERROR;
    case MessageKind::Info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

// The dialogs shown now, on the main thread, so that a lock can answer them all.
std::vector<GObject*>& open_dialogs() {
  static std::vector<GObject*> open;
  return open;
}

void forget_open(GObject* dialog) {
  std::erase(open_dialogs(), dialog);
}

// A message dialog's accessible is named after its message type ("Warning"); the
// screen reader announces the title the window shows instead.
void name_accessible(GtkWidget* dialog, const std::string& title) {
  if (title.empty()) return;
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  atk_object_set_name(gtk_widget_get_accessible(dialog), title.c_str());
}

GtkWidget* message_dialog(GtkWindow* parent, const MessageDialogOptions& o) {
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      message_type(o.kind), GTK_BUTTONS_NONE, "%s", o.text.c_str());
  name_accessible(dialog, o.title);
  return dialog;
}

// Connects a one-shot response handler that owns `fn` and destroys the dialog. A dialog
// destroyed without an answer (with its parent, as the window closes) frees `fn`
// unanswered: the handler's data goes with the handler.
template <class Fn>
void on_response(GtkWidget* dialog, Fn fn) {
  struct Box {
    GObject* dialog;
    Fn fn;
  };
  auto* box = new Box{G_OBJECT(dialog), std::move(fn)};
  open_dialogs().push_back(G_OBJECT(dialog));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        Fn fn = std::move(static_cast<Box*>(data)->fn);
        forget_open(G_OBJECT(d));
        // Disconnecting lets the box go; destroying the dialog must not answer a second time.
        g_signal_handlers_disconnect_by_data(d, data);
        gtk_widget_destroy(GTK_WIDGET(d));
        fn(response);
      }),
      box,
      +[](gpointer data, GClosure*) {
        auto* b = static_cast<Box*>(data);
        forget_open(b->dialog);
        delete b;
      },
      GConnectFlags(0));
}

// The page's button labels are plain text: GTK would read an underscore as a mnemonic.
std::string button_label(const std::string& label, const char* fallback) {
  if (label.empty()) return fallback;
  std::string out;
  for (char c : label) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

bool ends_with_ascii_nocase(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  return g_ascii_strncasecmp(s.c_str() + s.size() - suffix.size(), suffix.c_str(), suffix.size()) ==
         0;
}

// "*.[cC][sS][vV]": GTK's patterns are case-sensitive; the user's files are not.
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += g_ascii_tolower(c);
      pattern += g_ascii_toupper(c);
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      pattern += '\\';  // taken literally
      pattern += c;
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// A file dialog without a title of its own is named as the platform's own are, so that a
// screen reader has something to announce; the replace question takes the same title.
const char* file_dialog_title(const FileDialogOptions& o, GtkFileChooserAction action) {
  if (!o.title.empty()) return o.title.c_str();
  return action == GTK_FILE_CHOOSER_ACTION_SAVE ? "Save As" : "Open";
}

// What an open file dialog needs when it answers. Its chooser holds it (as the data of
// its response handler) and frees it when the chooser goes; the chooser's own reference
// is the one given back when the dialog answers or its window goes away.
struct FileDialog {
  GtkFileChooserNative* chooser;
  GtkWindow* parent;
  bool save;
  std::vector<std::pair<GtkFileFilter*, FileFilter>> filters;
  PathCallback done;
  std::string title;
};

FileDialog* file_dialog(GtkWindow* parent, const FileDialogOptions& o, GtkFileChooserAction action,
                        PathCallback done) {
  const char* title = file_dialog_title(o, action);
  auto* d = new FileDialog{gtk_file_chooser_native_new(title, parent, action, nullptr, nullptr),
                           parent,
                           action == GTK_FILE_CHOOSER_ACTION_SAVE,
                           {},
                           std::move(done),
                           title};
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(d->chooser), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(d->chooser);
  for (const FileFilter& f : o.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& ext : f.extensions)
      gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    d->filters.emplace_back(filter, f);
  }
  return d;
}

Result<std::optional<std::string>> chosen_path(GtkFileChooser* chooser, bool save) {
  g_autofree char* name = gtk_file_chooser_get_filename(chooser);
  if (!name) return fail(user_error("The chosen file is not on this computer's file system."));
  if (!g_utf8_validate(name, -1, nullptr))
    return fail(user_error("This file name can't be used: it isn't valid UTF-8 text."));
  // A path we write is later shown, logged and copied as one line.
  if (save && std::strpbrk(name, "\n\r"))
    return fail(user_error("This file name can't be used: it contains a line break."));
  return std::optional<std::string>(name);
}

// Any directory entry, a symbolic link to nothing included: writing there replaces it.
bool name_taken(const std::string& path) {
  GStatBuf st;
  return g_lstat(path.c_str(), &st) == 0;
}

// Titled like the save dialog it continues.
void ask_replace(GtkWindow* parent, const std::string& path, const std::string& title,
                 std::function<void(bool)> done) {
  g_autofree char* base = g_path_get_basename(path.c_str());
  g_autofree char* dir = g_path_get_dirname(path.c_str());
  g_autofree char* folder = g_path_get_basename(dir);
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
      "A file named “%s” already exists. Do you want to replace it?", base);
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog),
      "The file already exists in “%s”. Replacing it will overwrite its contents.", folder);
  name_accessible(dialog, title);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Replace", GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  on_response(dialog, [done = std::move(done)](gint r) { done(r == GTK_RESPONSE_ACCEPT); });
  gtk_widget_show(dialog);
}

// Answers the dialog: the chosen path, or, after an extension was added to a name that
// is taken, the answer of the question that follows.
void file_dialog_answered(FileDialog* d, gint response) {
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(d->chooser);
  Result<std::optional<std::string>> path = std::optional<std::string>();
  if (response == GTK_RESPONSE_ACCEPT) path = chosen_path(chooser, d->save);
  std::string appended;
  if (d->save && path && *path) {
    GtkFileFilter* current = gtk_file_chooser_get_filter(chooser);
    for (const auto& [filter, spec] : d->filters)
      if (filter == current || (!current && d->filters.size() == 1))
        appended = missing_extension(**path, spec);
  }
  PathCallback done = std::move(d->done);
  GtkWindow* parent = d->parent;
  std::string title = d->title;
  g_object_unref(d->chooser);  // frees `d`
  if (appended.empty()) return done(std::move(path));
  // The dialog confirmed replacing the name as typed, not the name with the extension
  // added: ask again when that one exists.
  std::string full = **path + appended;
  if (!name_taken(full)) return done(std::optional<std::string>(std::move(full)));
  ask_replace(parent, full, title, [full, done = std::move(done)](bool replace) {
    done(replace ? std::optional<std::string>(full) : std::nullopt);
  });
}

void run_file_dialog(FileDialog* d) {
  GObject* native = G_OBJECT(d->chooser);
  open_dialogs().push_back(native);
  g_signal_connect_data(
      native, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
        forget_open(G_OBJECT(native));
        g_signal_handlers_disconnect_by_data(native, data);
        file_dialog_answered(static_cast<FileDialog*>(data), response);
      }),
      d,
      +[](gpointer data, GClosure*) {
        auto* d = static_cast<FileDialog*>(data);
        forget_open(G_OBJECT(d->chooser));
        delete d;
      },
      GConnectFlags(0));
  // Unlike a message dialog, the chooser outlives its window unless told: closing the
  // window takes the dialog down unanswered.
  if (d->parent)
    g_signal_connect_object(d->parent, "destroy", G_CALLBACK(+[](GtkNativeDialog* native) {
                              forget_open(G_OBJECT(native));
                              gtk_native_dialog_hide(native);
                              g_object_unref(native);
                            }),
                            native, G_CONNECT_SWAPPED);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(d->chooser));
}

}  // namespace

void show_message(GtkWindow* parent, const MessageDialogOptions& o, std::function<void()> done) {
  GtkWidget* dialog = message_dialog(parent, o);
  gtk_dialog_add_button(GTK_DIALOG(dialog), button_label(o.ok_label, "_OK").c_str(),
                        GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  on_response(dialog, [done = std::move(done)](gint) { done(); });
  gtk_widget_show(dialog);
}

void show_confirmation(GtkWindow* parent, const MessageDialogOptions& o,
                       std::function<void(bool)> done) {
  GtkWidget* dialog = message_dialog(parent, o);
  gtk_dialog_add_button(GTK_DIALOG(dialog), button_label(o.cancel_label, "_Cancel").c_str(),
                        GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), button_label(o.ok_label, "_OK").c_str(),
                        GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  on_response(dialog, [done = std::move(done)](gint r) { done(r == GTK_RESPONSE_OK); });
  gtk_widget_show(dialog);
}

void choose_file_to_open(GtkWindow* parent, const FileDialogOptions& o, PathCallback done) {
  FileDialog* d = file_dialog(parent, o, GTK_FILE_CHOOSER_ACTION_OPEN, std::move(done));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(d->chooser);
  const std::string start = g_path_is_absolute(o.default_path.c_str()) ? o.default_path : "";
  if (start.empty())
    gtk_file_chooser_set_current_folder(chooser, start_folder().c_str());
  else if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR))
    gtk_file_chooser_set_current_folder(chooser, start.c_str());
  else
    gtk_file_chooser_set_filename(chooser, start.c_str());
  run_file_dialog(d);
}

void choose_file_to_save(GtkWindow* parent, const FileDialogOptions& o, PathCallback done) {
  FileDialog* d = file_dialog(parent, o, GTK_FILE_CHOOSER_ACTION_SAVE, std::move(done));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(d->chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (g_path_is_absolute(o.default_path.c_str())) {
    g_autofree char* dir = g_path_get_dirname(o.default_path.c_str());
    gtk_file_chooser_set_current_folder(chooser, dir);
  } else {
    gtk_file_chooser_set_current_folder(chooser, start_folder().c_str());
  }
  if (!o.default_path.empty()) {
    g_autofree char* base = g_path_get_basename(o.default_path.c_str());
    gtk_file_chooser_set_current_name(chooser, base);
  }
  run_file_dialog(d);
}

void cancel_open_dialogs() {
  // Answering one takes it off the list.
  const std::vector<GObject*> open = open_dialogs();
  for (GObject* dialog : open) {
    if (std::ranges::find(open_dialogs(), dialog) == open_dialogs().end()) continue;
    if (GTK_IS_DIALOG(dialog)) {
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    } else {
      gtk_native_dialog_hide(GTK_NATIVE_DIALOG(dialog));
      g_signal_emit_by_name(dialog, "response", GTK_RESPONSE_CANCEL);
    }
  }
}

std::string start_folder() {
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (documents && g_file_test(documents, G_FILE_TEST_IS_DIR)) return documents;
  return g_get_home_dir();
}

std::string missing_extension(const std::string& path, const FileFilter& filter) {
  if (filter.extensions.empty()) return {};
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (const std::string& ext : filter.extensions)
    if (ext == "*" || ends_with_ascii_nocase(name, "." + ext)) return {};
  return "." + filter.extensions.front();
}

}  // namespace tov::shell
