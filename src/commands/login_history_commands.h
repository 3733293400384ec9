// The login history's command.
#pragma once

#include "commands/dispatcher.h"
#include "workspace/app_state.h"

namespace tov {

// login_history: the open workspace's events, the last line of the file first.
CommandResult login_history(AppState& state, Args& args);

}  // namespace tov
