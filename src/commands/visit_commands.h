// The visit commands. Each change runs in one transaction and answers ClientVisits:
// the client's visits and the client read back afterwards (with its new lastVisit and
// nextVisit). They never write table `clients`: a client's updatedAt stays.
#pragma once

#include "commands/dispatcher.h"

namespace tov {

CommandResult list_visits(AppState& state, Args& args);
CommandResult add_visit(AppState& state, Args& args);
CommandResult plan_visit(AppState& state, Args& args);
CommandResult update_visit(AppState& state, Args& args);
CommandResult delete_visit(AppState& state, Args& args);
CommandResult complete_visit(AppState& state, Args& args);

}  // namespace tov
