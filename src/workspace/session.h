// The open session, read and ended under the session mutex.
#pragma once

#include <filesystem>
#include <string_view>

#include "lib/app_error.h"
#include "workspace/app_state.h"

namespace tov {

// A copy of the open workspace's directory, or "The app is locked. Log in again.".
Result<std::filesystem::path> session_dir(AppState& state);

// Ends the open session, if there is one: under the session mutex it is taken out, the
// reason is appended to its workspace's login history and the session is dropped (its
// connection closed, its key zeroed). Answers whether a session was ended. Cannot fail.
bool lock_session(AppState& state, std::string_view reason);

}  // namespace tov
