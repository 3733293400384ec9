// The settings commands: get_settings, set_auto_lock_minutes, set_visit_periods.
#pragma once

#include "commands/dispatcher.h"

namespace tov {

CommandResult get_settings(AppState& state, Args& args);
CommandResult set_auto_lock_minutes(AppState& state, Args& args);
CommandResult set_visit_periods(AppState& state, Args& args);

}  // namespace tov
