#include "workspace/workspace.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "db/io_watch.h"
#include "db/keying.h"
#include "db/schema.h"
#include "db/session.h"
#include "db/sql.h"
#include "lib/error_log.h"
#include "workspace/accounts.h"
#include "workspace/backup_file.h"

namespace tov {
namespace {

// SQLite creates a database with the process's default mode and its journals with the
// database's mode: create the file owner-only first, so every file of it is. When this
// fails (no directory, say), the open below reports it.
void create_owner_only(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

// Every page's authentication code checks, and the tree they make up is whole. A page
// that fails either is a row per failure; a page that can't be read at all fails the
// statement. Both count as not read.
Result<bool> every_page_reads(sqlite3* db) {
  Result<Statement> cipher = Statement::prepare(db, "PRAGMA cipher_integrity_check");
  if (!cipher) return false;
  Result<bool> failure = cipher->step();
  if (!failure || *failure) return false;
  Result<Statement> tree = Statement::prepare(db, "PRAGMA quick_check");
  if (!tree) return false;
  Result<bool> row = tree->step();
  return row && *row && tree->column_text(0) == "ok";
}

}  // namespace

Result<Database> open_database(const std::filesystem::path& path, const DataKey& key) {
  create_owner_only(path);
  sqlite3* handle = nullptr;
  const int rc = sqlite3_open_v2(
      path.c_str(), &handle,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
      watched_vfs());   // for the cause of a failed re-key
  Database db(handle);  // closes the handle on every path, a failed open's included
  if (rc != SQLITE_OK) {
    if (!handle) return fail(db_error(sqlite3_errstr(rc)));
    return fail(last_db_error(handle));
  }
  sqlite3_extended_result_codes(handle, 1);
  sqlite3_busy_timeout(handle, 5000);
  TRY(apply_key(handle, key));

  // The first read decrypts page 1: a wrong key fails here. Its error is replaced, not
  // reported, since it says nothing the user can act on.
  Result<Statement> probe = Statement::prepare(handle, "SELECT count(*) FROM sqlite_master");
  if (!probe) return fail(user_error(kUnlockFailedMessage));
  Result<bool> row = probe->step();
  if (!row || !*row || !probe->get_i64(0)) return fail(user_error(kUnlockFailedMessage));
  // The schema's own expressions (defaults, checks, index terms) may call only functions
  // that have no side effects: the file may come from a backup anyone could have made.
  TRY(exec_batch(handle, "PRAGMA trusted_schema = OFF;"));
  return db;
}

Status open_workspace(AppState& state, const std::string& account_id, DataKey key) {
  // `key` is a by-value parameter: whatever path returns, its destructor zeroes it.
  std::filesystem::path dir = TRY(account_dir(state.data_dir, account_id));

  Database db = TRY(open_database(dir / kDatabaseFileName, key));
  // A restored backup's database opens with the backup's key whoever made it: a view in
  // place of `clients`, or a trigger on it, would run in every command. Such a file is
  // refused as a damaged one, before the migration touches it.
  std::string foreign;
  if (!TRY(schema_is_own(db.get(), &foreign))) {
    append_error_entry("backend", "The workspace database holds what this program never makes (" +
                                      foreign + "); it was not opened.");
    return fail(user_error(kUnlockFailedMessage));
  }
  // A restored database that has never opened is read whole once: its first page opening
  // says nothing of the others (a flipped byte, a copy cut short on a page boundary).
  const bool restored = restore_unopened(dir);
  if (restored && !TRY(every_page_reads(db.get()))) return fail(user_error(kUnlockFailedMessage));
  TRY(migrate_schema(db.get()));
  // The client list reads the whole file on every call; in SQLite's default 2 MiB cache
  // each page is read and decrypted again each time. 32 MiB holds the file of a large
  // workspace (20,000 clients and their visits take about 15 MiB); the decrypted pages
  // are the session's data, in memory only while its connection is open.
  TRY(exec_batch(db.get(), "PRAGMA cache_size = -32768;"));

  const std::filesystem::path workspace_dir = dir;
  Session fresh{account_id, std::move(dir), std::move(db), std::move(key)};
  {
    std::lock_guard lock(state.session_mutex);
    if (state.session) drop_session(*state.session);
    state.session.emplace(std::move(fresh));
  }
  if (restored) restore_opened(workspace_dir);
  return {};
}

Result<HeldSession> hold_session(AppState& state) {
  std::unique_lock lock(state.session_mutex);
  if (!state.session) return fail(user_error(kLockedMessage));
  Session* session = &*state.session;
  return HeldSession{std::move(lock), session};
}

}  // namespace tov
