#include "app/startup.h"

#include <sodium.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>

#include "lib/error_log.h"
#include "lib/files.h"
#include "platform/data_dir.h"
#include "workspace/accounts.h"
#include "workspace/backup_file.h"
#include "workspace/lock_watcher.h"
#include "workspace/login_history.h"
#include "workspace/vault.h"
#include "workspace/workspace.h"

namespace tov {
namespace {

namespace fs = std::filesystem;

// The folder a move cut off after the database went left behind: an account folder that
// holds tovarelle.db and no vault.json, nor anything a workspace of its own writes (a
// creation cut off before its vault was in place writes vault.json.tmp, a deletion cut
// off after its vault went leaves logins.jsonl). Should there be several, the one whose
// database arrived last.
std::optional<fs::path> folder_of_cut_off_move(const fs::path& data_dir) {
  std::optional<fs::path> found;
  timespec newest{};
  std::error_code ec;
  for (fs::directory_iterator it(data_dir / "accounts", ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::path& dir = it->path();
    struct stat folder {};
    struct stat db {};
    if (!is_account_id(dir.filename().string()) || ::stat(dir.c_str(), &folder) != 0 ||
        !S_ISDIR(folder.st_mode) || ::lstat((dir / kDatabaseFileName).c_str(), &db) != 0 ||
        !S_ISREG(db.st_mode))
      continue;
    if (entry_exists(dir / kVaultFile) || entry_exists(vault_temp_path(dir / kVaultFile)) ||
        entry_exists(dir / kLoginHistoryFile))
      continue;
    const timespec at = db.st_ctim;
    if (!found || at.tv_sec > newest.tv_sec ||
        (at.tv_sec == newest.tv_sec && at.tv_nsec > newest.tv_nsec)) {
      found = dir;
      newest = at;
    }
  }
  return found;
}

}  // namespace

Status move_old_layout(const fs::path& data_dir, RenameFn rename) {
  const fs::path old_vault = data_dir / kVaultFile;
  const fs::path old_db = data_dir / kDatabaseFileName;
  if (!entry_exists(old_vault)) return {};

  // A move is two renames, the database first. One cut off between them left the
  // database in its new folder and the vault at the top: the vault goes after it into
  // that folder, or it would open a new, empty database in another one while the data
  // sat in a folder no list shows.
  const std::optional<fs::path> resumed =
      entry_exists(old_db) ? std::nullopt : folder_of_cut_off_move(data_dir);
  const fs::path dir = resumed ? *resumed : TRY(account_dir(data_dir, new_account_id()));
  bool db_tried = false;
  Status moved = [&]() -> Status {
    TRY(create_private_dir(dir.parent_path()));
    TRY(create_private_dir(dir));
    if (entry_exists(old_db)) {
      db_tried = true;
      TRY(rename(old_db, dir / kDatabaseFileName));
    }
    return rename(old_vault, dir / kVaultFile);
  }();
  if (moved) return {};

  // Roll back: a database left in the new directory without its vault would hide the
  // user's data behind a workspace nobody can open, and a vault there without its
  // database would open a new, empty one. What stands decides, not what the renames
  // answered: one whose directory could not be forced to the device has happened all
  // the same. A vault that can't go back keeps its database beside it: the move is
  // whole then. A folder the move was resuming keeps its database: the next start tries
  // again.
  if (!entry_exists(old_vault)) (void)rename(dir / kVaultFile, old_vault);
  if (db_tried && !entry_exists(old_db) && entry_exists(old_vault))
    (void)rename(dir / kDatabaseFileName, old_db);
  if (!resumed) {
    std::error_code ec;
    fs::remove(dir, ec);  // only when empty
  }
  append_error_entry("backend", "Moving old data failed: " + moved.error().display());
  return moved;
}

void settle_cut_off_restores(const fs::path& data_dir) {
  std::error_code ec;
  for (fs::directory_iterator it(data_dir / "accounts", ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::path& dir = it->path();
    struct stat st {};
    if (!is_account_id(dir.filename().string()) || ::stat(dir.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode))
      continue;
    std::lock_guard vault_guard(vault_lock());
    settle_restore_leftovers(dir);
  }
}

Result<AppState*> setup_app(EventSink events) {
  // Everything the program writes is for its user alone.
  ::umask(077);
  // Keys live in this process's memory: no core dumps, no ptrace by other processes.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  if (sodium_init() < 0) return fail(user_error("The cryptography library failed to start."));

  fs::path dir = TRY(resolve_data_dir());
  TRY(create_private_dir(dir));
  set_data_dir(dir);
  TRY(move_old_layout(dir));
  settle_cut_off_restores(dir);

  // Never released: the process ends with it, without closing an open session.
  auto* state = new AppState(dir);
  state->emit_event = std::move(events);
  TRY(start_lock_watcher(*state));
  return state;
}

}  // namespace tov
