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

}  // namespace tov
