/*
 * Tests the readers that turn a shell operation's JSON arguments into typed options. Each reader
 * answers a Result holding either the value or an error naming the operation and the member at
 * fault. Every reader is wrapped so that its outcome flattens to one string. One table of argument
 * texts and expected strings then covers listen, unlisten, title, theme, URL, message and file
 * dialogs, and a single test runs every row.
 */
#include "shell/bridge/shell_op_args.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tov::shell::detail {
namespace {

// A reader's outcome as one text: what it read, or "error: " and the error's text.
using Reader = std::function<std::string(const Json&)>;

// Spells a MessageKind as text so message outcomes compare as strings; "?" is reached only by a
// value outside the three enumerators.
std::string kind_name(MessageKind kind) {
  switch (kind) {
    case MessageKind::Info:
      return "info";
    case MessageKind::Warning:
      return "warning";
    case MessageKind::Error:
      return "error";
  }
  return "?";
}

// Answers show(value) on success, or "error: " plus the error's text; show must return std::string
// so both branches of the conditional have one type.
template <class T>
std::string outcome(const Result<T>& r, auto show) {
  return r ? show(*r) : "error: " + r.error().text;
}

// Shows the event name, then the subscription id as compact JSON after "#":
// {"event":"session-locked","sub":3} gives "session-locked #3".
const Reader kListen = [](const Json& a) {
  return outcome(read_listen(a),
                 [](const Listen& l) { return l.event + " #" + to_compact(l.sub); });
};
const Reader kUnlisten = [](const Json& a) {
  return outcome(read_unlisten(a), [](const Json& sub) { return "#" + to_compact(sub); });
};
const Reader kTitle = [](const Json& a) {
  return outcome(read_title(a), [](const std::string& t) { return t; });
};
// A missing or null theme reads as an empty optional, shown as "(the desktop's)" so it can't be
// confused with an accepted "light" or "dark".
const Reader kTheme = [](const Json& a) {
  return outcome(read_theme(a),
                 [](const std::optional<std::string>& t) { return t.value_or("(the desktop's)"); });
};
const Reader kUrl = [](const Json& a) {
  return outcome(read_url(a), [](const std::string& u) { return u; });
};
// Takes the operation name because read_message puts it at the start of its errors, which lets one
// reader serve both dialog.message and dialog.confirm. The fields are joined by "|" as title,
// text, kind, ok label and cancel label. With only text given, the defaults read
// "Tovarelle|Saved.|info||".
Reader message_reader(std::string op) {
  return [op](const Json& a) {
    return outcome(read_message(a, op), [](const MessageDialogOptions& o) {
      return o.title + "|" + o.text + "|" + kind_name(o.kind) + "|" + o.ok_label + "|" +
             o.cancel_label;
    });
  };
}
// Each filter shows as one bracket holding its name and its dotted extensions, so a filter with no
// extensions, such as All, shows as "[All]".
Reader file_reader(std::string op) {
  return [op](const Json& a) {
    return outcome(read_file_dialog(a, op), [](const FileDialogOptions& o) {
      std::string filters;
      for (const FileFilter& f : o.filters) {
        filters += "[" + f.name;
        for (const std::string& e : f.extensions) filters += " ." + e;
        filters += "]";
      }
      return o.title + "|" + o.default_path + "|" + filters;
    });
  };
}

// what labels the row in SCOPED_TRACE, args is JSON text parsed on each run, and outcome is the
// expected flattened string.
struct Case {
  const char* what;
  Reader reader;
  const char* args;
  const char* outcome;
};

// The rows show that null counts as absent, and that sub must be a non-negative whole number: -1,
// 1.5 and "1" are all refused. The event is checked before the sub, so a row missing both reports
// the event. A filter without its name is named on its own, but a missing, empty or non-string
// extension gives the general filters message.
const Case kCases[] = {
    {"listen", kListen, R"({"event":"session-locked","sub":3})", "session-locked #3"},
    {"listen: the event first", kListen, R"({"sub":-1})",
     "error: event.listen: `event` is missing"},
    {"listen: a null event", kListen, R"({"event":null,"sub":1})",
     "error: event.listen: `event` is missing"},
    {"listen: an event not a string", kListen, R"({"event":7,"sub":1})",
     "error: event.listen: `event` must be a string"},
    {"listen: no sub", kListen, R"({"event":"e"})",
     "error: event.listen: `sub` must be a subscription id"},
    {"listen: a negative sub", kListen, R"({"event":"e","sub":-1})",
     "error: event.listen: `sub` must be a subscription id"},
    {"listen: a fractional sub", kListen, R"({"event":"e","sub":1.5})",
     "error: event.listen: `sub` must be a subscription id"},
    {"listen: a sub as text", kListen, R"({"event":"e","sub":"1"})",
     "error: event.listen: `sub` must be a subscription id"},
    {"unlisten", kUnlisten, R"({"sub":0})", "#0"},
    {"unlisten: no sub", kUnlisten, R"({})",
     "error: event.unlisten: `sub` must be a subscription id"},
    {"title", kTitle, R"({"title":"Acme — Tovarelle"})", "Acme — Tovarelle"},
    {"title: an empty one", kTitle, R"({"title":""})", ""},
    {"title: missing", kTitle, R"({"other":"x"})", "error: window.set_title: `title` is missing"},
    {"title: a number", kTitle, R"({"title":1})",
     "error: window.set_title: `title` must be a string"},
    {"theme: dark", kTheme, R"({"theme":"dark"})", "dark"},
    {"theme: light", kTheme, R"({"theme":"light"})", "light"},
    {"theme: null follows the desktop", kTheme, R"({"theme":null})", "(the desktop's)"},
    {"theme: absent follows the desktop", kTheme, R"({})", "(the desktop's)"},
    {"theme: another word", kTheme, R"({"theme":"Dark"})",
     "error: window.set_theme: `theme` must be \"light\", \"dark\" or null"},
    {"theme: not a string", kTheme, R"({"theme":true})",
     "error: window.set_theme: `theme` must be \"light\", \"dark\" or null"},
    {"url", kUrl, R"({"url":"https://calendar.google.com/x"})", "https://calendar.google.com/x"},
    {"url: missing", kUrl, R"({})", "error: opener.open_url: `url` is missing"},
    {"message: the defaults", message_reader("dialog.message"), R"({"text":"Saved."})",
     "Tovarelle|Saved.|info||"},
    {"message: everything given", message_reader("dialog.confirm"),
     R"({"text":"Delete?","title":"Delete","kind":"warning","okLabel":"Delete","cancelLabel":"Keep"})",
     "Delete|Delete?|warning|Delete|Keep"},
    {"message: nulls are the defaults", message_reader("dialog.message"),
     R"({"text":"t","title":null,"kind":null,"okLabel":null})", "Tovarelle|t|info||"},
    {"message: an error", message_reader("dialog.message"), R"({"text":"t","kind":"error"})",
     "Tovarelle|t|error||"},
    {"message: no text", message_reader("dialog.confirm"), R"({"title":"x"})",
     "error: dialog.confirm: `text` is missing"},
    {"message: another kind", message_reader("dialog.message"), R"({"text":"t","kind":"fatal"})",
     "error: dialog.message: `kind` must be \"info\", \"warning\" or \"error\""},
    {"message: a label not a string", message_reader("dialog.confirm"),
     R"({"text":"t","cancelLabel":0})", "error: dialog.confirm: `cancelLabel` must be a string"},
    {"file: the defaults", file_reader("dialog.open"), R"({})", "||"},
    {"file: filters", file_reader("dialog.save"),
     R"({"title":"Export","defaultPath":"backup.tovarelle","filters":[{"name":"Backup","extensions":["tovarelle"]},{"name":"All","extensions":[]}]})",
     "Export|backup.tovarelle|[Backup .tovarelle][All]"},
    {"file: null filters", file_reader("dialog.open"), R"({"filters":null})", "||"},
    {"file: filters not a list", file_reader("dialog.open"), R"({"filters":{}})",
     "error: dialog.open: `filters` must be a list of {name, extensions}"},
    {"file: a filter not an object", file_reader("dialog.open"), R"({"filters":["csv"]})",
     "error: dialog.open: `filters` must be a list of {name, extensions}"},
    {"file: a filter without its name", file_reader("dialog.save"),
     R"({"filters":[{"extensions":["csv"]}]})", "error: dialog.save: `name` is missing"},
    {"file: a filter without extensions", file_reader("dialog.open"),
     R"({"filters":[{"name":"CSV"}]})",
     "error: dialog.open: `filters` must be a list of {name, extensions}"},
    {"file: an empty extension", file_reader("dialog.open"),
     R"({"filters":[{"name":"CSV","extensions":[""]}]})",
     "error: dialog.open: `filters` must be a list of {name, extensions}"},
    {"file: an extension not a string", file_reader("dialog.open"),
     R"({"filters":[{"name":"CSV","extensions":[1]}]})",
     "error: dialog.open: `filters` must be a list of {name, extensions}"},
    {"file: a title not a string", file_reader("dialog.save"), R"({"title":[]})",
     "error: dialog.save: `title` must be a string"},
};

TEST(ShellOpArgs, ReadEachOperationsArgumentsOrNameTheMemberAtFault) {
  for (const Case& c : kCases) {
    // SCOPED_TRACE attaches the row's label to any failure inside the loop, since the expected
    // strings alone would not say which row failed.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.reader(Json::parse(c.args)), c.outcome);
  }
}

}  // namespace
}  // namespace tov::shell::detail
