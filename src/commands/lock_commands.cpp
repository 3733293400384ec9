#include "commands/lock_commands.h"

#include <mutex>

#include "commands/login_history.h"
#include "db/session.h"

namespace tov {

bool lock_session(AppState& state, std::string_view reason) {
  std::lock_guard lock(state.session_mutex);
  if (!state.session) return false;
  append_login_event(state.session->dir, reason);
  drop_session(*state.session);
  state.session.reset();
  return true;
}

CommandResult lock(AppState& state, Args& args) {
  const bool automatic = TRY(args.opt_bool("auto"));
  lock_session(state, automatic ? login_event::kAutoLocked : login_event::kLocked);
  return null_answer();
}

}  // namespace tov
