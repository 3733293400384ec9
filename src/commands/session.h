// The session's directory, read under the session mutex.
#pragma once

#include <filesystem>

#include "commands/app_state.h"
#include "lib/app_error.h"

namespace tov {

// A copy of the open workspace's directory, or "The app is locked. Log in again.".
Result<std::filesystem::path> session_dir(AppState& state);

}  // namespace tov
