// Locking: the lock command and the session end that it shares with the lock watcher.
#pragma once

#include <string_view>

#include "commands/app_state.h"
#include "lib/dispatcher.h"

namespace tov {

// Ends the open session, if there is one: under the session mutex it is taken out, the
// reason is appended to its workspace's login history and the session is dropped (its
// connection closed, its key zeroed). Answers whether a session was ended. Cannot fail.
bool lock_session(AppState& state, std::string_view reason);

// lock {auto?}: null, also when nothing is open. Sends no event: the page that asked
// already knows.
CommandResult lock(AppState& state, Args& args);

}  // namespace tov
