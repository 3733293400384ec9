// Locking: the lock command (the session end itself, shared with the lock watcher, is
// lock_session in workspace/session.h).
#pragma once

#include "commands/dispatcher.h"
#include "workspace/app_state.h"

namespace tov {

// lock {auto?}: null, also when nothing is open. Sends no event: the page that asked
// already knows.
CommandResult lock(AppState& state, Args& args);

}  // namespace tov
