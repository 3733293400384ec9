// The lock watcher: locks the session when the workstation locks or the computer slept.
#pragma once

#include "commands/app_state.h"
#include "lib/app_error.h"

namespace tov {

// Starts the watcher on a thread of its own for the life of the process.
Status start_lock_watcher(AppState& state);

}  // namespace tov
