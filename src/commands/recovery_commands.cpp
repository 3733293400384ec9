#include "commands/recovery_commands.h"

#include <mutex>
#include <optional>

#include "commands/auth_commands.h"
#include "commands/backup_commands.h"
#include "db/database.h"
#include "db/keying.h"
#include "db/schema.h"
#include "db/session.h"
#include "db/sql.h"
#include "lib/files.h"
#include "lib/secret.h"
#include "workspace/accounts.h"
#include "workspace/backup_file.h"
#include "workspace/keys.h"
#include "workspace/login_history.h"
#include "workspace/password_rules.h"
#include "workspace/session.h"
#include "workspace/workspace.h"

namespace tov {
namespace fs = std::filesystem;
namespace {

// Only hexadecimal digits and dashes: nothing to escape.
RawJson recovery_key_answer(const SecretString& key) {
  return {"\"" + key.str() + "\""};
}

void remove_ignoring_errors(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

// A connection to replace one whose re-key failed: SQLCipher may have left its write
// key set to the new key over a file still under the old one.
Result<Database> reopen(const fs::path& db_file, const DataKey& key) {
  Database db = TRY(open_database(db_file, key));
  TRY(migrate_schema(db.get()));  // the connection's own settings (foreign keys) with it
  return db;
}

// Ends the open Session when it is the one of `workspace_dir`; another workspace opened
// meanwhile is not ours to end.
void end_session_in(AppState& state, const fs::path& workspace_dir) {
  std::lock_guard lock(state.session_mutex);
  if (state.session && state.session->dir == workspace_dir) {
    drop_session(*state.session);
    state.session.reset();
  }
}

AppError rekey_failed() {
  return db_error("the database could not be re-keyed");
}

}  // namespace

bool database_opens_with(const fs::path& db_file, const DataKey& key) {
  sqlite3* handle = nullptr;
  const int rc = sqlite3_open_v2(db_file.c_str(), &handle,
                                 SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  Database db(handle);
  if (rc != SQLITE_OK || !apply_key(handle, key)) return false;
  Result<Statement> probe = Statement::prepare(handle, "SELECT count(*) FROM sqlite_master");
  if (!probe) return false;
  Result<bool> row = probe->step();
  if (!row || !*row) return false;
  // Every page's authentication code, read from the file itself: no rows, no problem.
  Result<Statement> check = Statement::prepare(handle, "PRAGMA cipher_integrity_check");
  if (!check) return false;
  Result<bool> problem = check->step();
  return problem && !*problem;
}

Status rekey_workspace(AppState& state, const fs::path& workspace_dir, const Vault& new_vault,
                       DataKey new_key) {
  // Held to the end: sign-in must not adopt or remove the pending vault half-way.
  std::lock_guard vault_guard(vault_lock());
  const fs::path pending = workspace_dir / kPendingVaultFile;
  const fs::path db_file = workspace_dir / kDatabaseFileName;
  // The caller read the vault before its key derivations; an organisation change that
  // landed meanwhile is in vault.json now and must not be undone by the rename below.
  Vault next = new_vault;
  if (Result<std::optional<Vault>> current = read_vault_file(workspace_dir / kVaultFile);
      current && *current)
    next.organisation = std::move((*current)->organisation);
  TRY(write_vault(pending, next));

  std::unique_lock lock(state.session_mutex);
  if (!state.session || state.session->dir != workspace_dir) {
    // Locked, or another workspace opened while the keys were derived: nothing of this
    // database has changed.
    remove_ignoring_errors(pending);
    return fail(user_error(kLockedMessage));
  }
  Session& session = *state.session;
  const Status rekeyed = change_key(session.db.get(), new_key);

  if (database_opens_with(db_file, new_key)) {
    session.key = std::move(new_key);  // overwrites the old key's bytes
    lock.unlock();
    // A failure leaves the database on the new key with vault.next.json carrying it: the
    // new password signs in and makes it current.
    return rename_file(pending, workspace_dir / kVaultFile);
  }
  if (database_opens_with(db_file, session.key)) {
    // The file is whole under the old key, so the pending vault can go.
    session.db.close();
    if (Result<Database> db = reopen(db_file, session.key)) {
      session.db = std::move(*db);
    } else {
      drop_session(session);
      state.session.reset();
    }
    remove_ignoring_errors(pending);
    return fail(rekeyed ? rekey_failed() : rekeyed.error());
  }
  // Neither key opens the whole file: a journal may still hold what rolls it back, and
  // the next sign-in tries vault.json and then vault.next.json. Keep both.
  drop_session(session);
  state.session.reset();
  return fail(rekeyed ? rekey_failed() : rekeyed.error());
}

CommandResult recover_account(AppState& state, Args& args) {
  const std::string account_id = TRY(args.text("accountId"));
  SecretArg recovery_key(args, "recoveryKey");
  TRY(recovery_key.read());
  SecretArg new_password(args, "newPassword");
  TRY(new_password.read());

  const fs::path dir = TRY(account_dir(state.data_dir, account_id));
  // First: a restore cut off after its swap is finished, and vault.json is its vault.
  if (entry_exists(dir)) settle_restore(dir);
  const Vault vault = TRY(load_vault(dir));
  TRY(check_password(new_password.str(), vault.username, vault.organisation));

  Result<std::optional<DataKey>> unwrapped = [&] {
    const SecretString normalised = normalise_recovery_key(recovery_key.str());
    return unwrap_data_key(vault.recovery, normalised.str());
  }();
  std::optional<DataKey> key = TRY(std::move(unwrapped));
  if (!key) {
    if (!wrapped_key_well_formed(vault.recovery))
      return fail(user_error(wrapped_key_well_formed(vault.password) ? kRecoveryEntryDamagedMessage
                                                                     : kVaultDamagedMessage));
    append_login_event(dir, login_event::kRecoveryFailed);
    return fail(user_error(kRecoveryKeyMismatchMessage));
  }
  if (Status opened = open_workspace(state, account_id, std::move(*key)); !opened) {
    if (put_back_failed_restore(dir, opened.error()))
      return fail(user_error(kRestorePutBackMessage));
    return fail(opened.error());
  }

  NewVaultKeys keys = TRY(new_vault_keys(vault.username, vault.organisation, new_password.str()));
  if (Status rekeyed = rekey_workspace(state, dir, keys.vault, std::move(keys.data_key));
      !rekeyed) {
    end_session_in(state, dir);
    return fail(rekeyed.error());
  }
  append_login_event(dir, login_event::kRecovered);
  return recovery_key_answer(keys.recovery_key);
}

CommandResult change_password(AppState& state, Args& args) {
  SecretArg current_password(args, "currentPassword");
  TRY(current_password.read());
  SecretArg new_password(args, "newPassword");
  TRY(new_password.read());

  const fs::path dir = TRY(session_dir(state));
  const Vault vault = TRY(load_vault(dir));
  // Only proof: the Session already holds the key, and this copy is zeroed right here.
  if (!TRY(unwrap_data_key(vault.password, current_password.str())))
    return fail(user_error(kCurrentPasswordWrongMessage));
  TRY(check_password(new_password.str(), vault.username, vault.organisation));

  NewVaultKeys keys = TRY(new_vault_keys(vault.username, vault.organisation, new_password.str()));
  TRY(rekey_workspace(state, dir, keys.vault, std::move(keys.data_key)));
  append_login_event(dir, login_event::kPasswordChanged);
  return recovery_key_answer(keys.recovery_key);
}

}  // namespace tov
