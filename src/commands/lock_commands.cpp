/*
 * Implements the lock command: ends the session through lock_session, recording an automatic or
 * manual lock event.
 */
#include "commands/lock_commands.h"

#include "workspace/login_history.h"
#include "workspace/session.h"

namespace tov {

CommandResult lock(AppState& state, Args& args) {
  const bool automatic = TRY(args.opt_bool("auto"));
  lock_session(state, automatic ? login_event::kAutoLocked : login_event::kLocked);
  return null_answer();
}

}  // namespace tov
