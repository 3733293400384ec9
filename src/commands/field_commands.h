// Commands over the field definitions of the open workspace.
#pragma once

#include "commands/dispatcher.h"
#include "workspace/app_state.h"

namespace tov {

CommandResult get_fields(AppState& state, Args& args);
CommandResult complete_setup(AppState& state, Args& args);
CommandResult add_field(AppState& state, Args& args);
CommandResult update_field(AppState& state, Args& args);
CommandResult set_field_archived(AppState& state, Args& args);
CommandResult reorder_fields(AppState& state, Args& args);

}  // namespace tov
