// Recovery with the recovery key and the password change. Both give the workspace a new
// data key, a new recovery key and a new vault, re-encrypt the database under the new key
// and answer the new recovery key, which the page shows once.
//
// The re-key (`rekey_workspace`) keeps, at every moment, one of vault.json and
// vault.next.json able to open the database, and never trusts SQLCipher's word for what
// it did: sqlite3_rekey reports success even when a page write failed, and the
// connection that re-keyed reads its own cache. So the file itself is asked, on
// connections of its own:
//
//   write vault.next.json (durable)          -- cut off here: vault.json still opens it
//   re-key the session's connection
//   new key opens every page?  --yes-->  swap the session's key, rename vault.next.json
//        |                               onto vault.json (durable). Cut off before the
//        no                              rename: sign-in adopts vault.next.json.
//        v
//   old key opens every page?  --yes-->  nothing changed: reopen the session's
//        |                               connection under the old key, remove
//        no                              vault.next.json, answer a database error
//        v
//   end the session, keep both vault files: the next sign-in tries vault.json, then
//   vault.next.json, and rolls back what the journal holds.
//
// vault.next.json is removed only once the old key has been seen to open the whole file.
#pragma once

#include <filesystem>

#include "commands/dispatcher.h"
#include "lib/secret.h"
#include "workspace/app_state.h"
#include "workspace/vault.h"

namespace tov {

inline constexpr const char* kRecoveryKeyMismatchMessage =
    "That recovery key doesn't match this account.";
inline constexpr const char* kCurrentPasswordWrongMessage = "Your current password is wrong.";

// recover_account {accountId, recoveryKey, newPassword}: the new recovery key. Leaves the
// workspace open; a failed re-key leaves the application locked.
CommandResult recover_account(AppState& state, Args& args);

// change_password {currentPassword, newPassword}: the new recovery key. A failed re-key
// leaves the workspace open, unless not even the old key opens the file any more.
CommandResult change_password(AppState& state, Args& args);

// Re-keys the workspace in `workspace_dir`, which must be the open Session's, to
// `new_key`, with `new_vault` (which wraps that key) as its vault; the organisation is
// the one vault.json holds when the re-key starts, so a change made while the caller
// derived its keys is kept. Takes vault_lock() and then the session mutex: the caller
// holds neither. On success the Session holds the new
// key; on failure `new_key` is zeroed. "The app is locked. Log in again." when no Session
// of this workspace is open by the time the re-key starts.
Status rekey_workspace(AppState& state, const std::filesystem::path& workspace_dir,
                       const Vault& new_vault, DataKey new_key);

// Whether `key` opens the database file on a read-only connection of its own and every
// page of the file authenticates under it (a re-key cut short can leave pages under both
// keys).
bool database_opens_with(const std::filesystem::path& db_file, const DataKey& key);

}  // namespace tov
