// Opening a workspace database and installing it as the session.
//
// src/workspace is a workspace's own files and state (its directory and id, vault,
// keys, password rules, login history, backup file, the session and the lock watcher),
// built on src/db and below. It promises that a file it replaces is replaced whole (a
// temporary file, synced, then renamed) and that no kill point leaves data that no
// secret opens. It knows nothing of commands or their arguments.
//
// The life of a Session:
//
//   (locked) --open_workspace--> (unlocked: Session in AppState) --take out + drop_session-->
//   (locked)
//                                   |                ^
//                                   +-open_workspace-+  (the new Session replaces the old)
//
// 1. A Session exists only once its database is open, keyed, proven and up to date.
// 2. `AppState::session` changes only under the session mutex; every end of a Session
//    is a take-out under that mutex followed by `drop_session` (db/session.h), still
//    under the mutex.
// 3. The open, the key, the probe and the migration run without the mutex; it is taken
//    only to install, so an earlier Session stays usable until that moment, and stays
//    open when the new open fails.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "db/database.h"
#include "lib/app_error.h"
#include "lib/secret.h"
#include "workspace/app_state.h"

namespace tov {

inline constexpr const char* kDatabaseFileName = "tovarelle.db";
inline constexpr const char* kUnlockFailedMessage =
    "Couldn't unlock the database. The data file may be damaged.";

// Opens `path` (created owner-only when missing), applies `key` and proves it with one
// read. A wrong key, or a file that is not a database, gives kUnlockFailedMessage; the
// file is not written. The schema is not touched.
Result<Database> open_database(const std::filesystem::path& path, const DataKey& key);

// Opens the workspace of `account_id` with its data key, creates or migrates its schema
// and installs the new Session, ending any earlier one. `key` is owned from the call on:
// on success it is the Session's key, on every failure it is zeroed and `state` is left
// as it was. The caller must not hold the session mutex.
Status open_workspace(AppState& state, const std::string& account_id, DataKey key);

// The session mutex held for one command's database work, with the open Session.
struct HeldSession {
  std::unique_lock<std::mutex> lock;
  Session* session = nullptr;

  sqlite3* db() const { return session->db.get(); }
};

// Takes the session mutex; fails with "The app is locked. Log in again." (releasing it)
// when no Session is open. Hold the result for all the work on the connection and let
// it go before writing the command's answer.
Result<HeldSession> hold_session(AppState& state);

}  // namespace tov
