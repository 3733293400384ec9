// A Session on a plain, unkeyed database, for tests of what happens around a session
// (locking, the history) without the vault and key layers.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "workspace/app_state.h"

namespace tov::test {

inline void install_plain_session(AppState& state, const std::string& account_id) {
  const std::filesystem::path dir = state.data_dir / "accounts" / account_id;
  std::filesystem::create_directories(dir);
  sqlite3* db = nullptr;
  sqlite3_open((dir / "tovarelle.db").c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS t (x);", nullptr, nullptr, nullptr);
  state.session.emplace(Session{account_id, dir, Database(db), DataKey()});
}

// Whether this process holds a descriptor open on `file`.
inline bool process_has_open(const std::filesystem::path& file) {
  std::error_code ec;
  const auto target = std::filesystem::canonical(file, ec);
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    if (std::filesystem::read_symlink(fd.path(), link_ec) == target) return true;
  }
  return false;
}

}  // namespace tov::test
