// The shell operations the page may call (route.h lists them), each run on the main
// thread with its arguments read (shell_op_args.h) and answered through the bridge.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "lib/json.h"
#include "shell/bridge/call.h"
#include "shell/bridge/events.h"
#include "shell/bridge/route.h"

namespace tov::shell::detail {

class ShellOps {
 public:
  // Answers a call: its result's JSON text, or (ok false) its error's.
  using Reply = std::function<void(const Call&, bool ok, std::string json_text)>;
  ShellOps(GtkWindow* window, Events& events, Reply reply)
      : window_(window), events_(events), reply_(std::move(reply)) {}

  void run(ShellOp op, const Call& call, const Json& args);

 private:
  void answer_error(const Call& call, const std::string& text);
  void listen(const Call&, const Json&);
  void unlisten(const Call&, const Json&);
  void set_title(const Call&, const Json&);
  void set_theme(const Call&, const Json&);
  void message(const Call&, const Json&);
  void confirm(const Call&, const Json&);
  void open(const Call&, const Json&);
  void save(const Call&, const Json&);
  void open_url(const Call&, const Json&);

  GtkWindow* window_;
  Events& events_;
  Reply reply_;
  std::optional<std::string> theme_;  // the page's choice; none: the desktop's
};

}  // namespace tov::shell::detail
