#include "app/startup.h"

#include <sodium.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "lib/error_log.h"
#include "lib/files.h"
#include "platform/data_dir.h"
#include "workspace/accounts.h"
#include "workspace/lock_watcher.h"

namespace tov {
namespace {

namespace fs = std::filesystem;

}  // namespace

Status move_old_layout(const fs::path& data_dir, RenameFn rename) {
  const fs::path old_vault = data_dir / "vault.json";
  const fs::path old_db = data_dir / "tovarelle.db";
  if (!entry_exists(old_vault)) return {};

  const fs::path dir = TRY(account_dir(data_dir, new_account_id()));
  bool db_moved = false;
  Status moved = [&]() -> Status {
    TRY(create_private_dir(dir.parent_path()));
    TRY(create_private_dir(dir));
    if (entry_exists(old_db)) {
      TRY(rename(old_db, dir / "tovarelle.db"));
      db_moved = true;
    }
    return rename(old_vault, dir / "vault.json");
  }();
  if (moved) return {};

  // Roll back: a database left in the new directory without its vault would hide the
  // user's data behind a workspace nobody can open, and the next start would move the
  // vault alone into yet another directory.
  if (db_moved) (void)rename(dir / "tovarelle.db", old_db);
  std::error_code ec;
  fs::remove(dir, ec);  // only when empty
  append_error_entry("backend", "Moving old data failed: " + moved.error().display());
  return moved;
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

  // Never released: the process ends with it, without closing an open session.
  auto* state = new AppState(dir);
  state->emit_event = std::move(events);
  TRY(start_lock_watcher(*state));
  return state;
}

}  // namespace tov
