// The unlocked workspace.
#pragma once

#include <filesystem>
#include <string>

#include "db/database.h"
#include "lib/secret.h"

namespace tov {

struct Session {
  std::string account_id;
  std::filesystem::path dir;  // the workspace directory, accounts/<account id>
  Database db;                // used only by a thread holding the session mutex
  DataKey key;                // zeroed when the session ends
};

// Ends a Session that has been taken out of AppState (or is about to be replaced),
// in place: its texts released, its connection closed, its key zeroed. Cannot fail.
// Call it while holding the session mutex, then drop the emptied Session:
//
//   std::lock_guard lock(state.session_mutex);
//   if (state.session) { drop_session(*state.session); state.session.reset(); }
void drop_session(Session& session);

}  // namespace tov
