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
// The same from the arguments' text, storing the rows while it reads them.
CommandResult import_clients_text(AppState& state, std::string_view command,
                                  std::string_view args_text);

}  // namespace tov
