// Commands over the clients of the open workspace.
#pragma once

#include "commands/dispatcher.h"
#include "workspace/app_state.h"

namespace tov {

CommandResult list_clients(AppState& state, Args& args);
CommandResult save_client(AppState& state, Args& args);
CommandResult delete_clients(AppState& state, Args& args);
// Clients from the page's CSV import: one transaction, a summary of what went in.
CommandResult import_clients(AppState& state, Args& args);

}  // namespace tov
