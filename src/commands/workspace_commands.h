// Commands on the open workspace as a whole: its organisation name and its deletion.
#pragma once

#include "commands/dispatcher.h"
#include "workspace/app_state.h"

namespace tov {

inline constexpr const char* kConfirmNameMessage =
    "Type the workspace name exactly as shown to confirm.";
inline constexpr const char* kWrongPasswordMessage = "Your password is wrong.";

// set_organisation {organisation}: the trimmed name, stored in vault.json.
CommandResult set_organisation(AppState& state, Args& args);

// delete_workspace {password, confirmName}: removes the workspace's directory after the
// typed name and the password are proved.
CommandResult delete_workspace(AppState& state, Args& args);

}  // namespace tov
