// The commands that work while no workspace is open: which workspaces exist, making a new
// one, and signing in (which also finishes a re-key that was cut off after its new vault
// had been written as vault.next.json, and settles what a restore cut off left).
//
// Key work (Argon2id) and file work run without the session mutex; open_workspace takes
// it only to install the Session. Writers of vault files hold vault_lock() (vault.h).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"
#include "workspace/app_state.h"
#include "workspace/vault.h"

namespace tov {

inline constexpr const char* kWrongLoginMessage = "Wrong username or password.";

// app_status: {accounts, unlockedAccount, setupComplete}.
CommandResult app_status(AppState& state, Args& args);

// create_account {organisation, username, password}: makes the workspace, opens it and
// answers its recovery key (shown once, stored nowhere). On any failure no directory of the
// new id is left and no Session of it stays open; a Session open before is ended only
// once the new one has replaced it.
CommandResult create_account(AppState& state, Args& args);

// login {accountId, username, password}: null once the workspace is open. Tries
// vault.json, then the vaults a cut-off re-key or restore staged beside it (vault.next.json,
// and vault.json.restore-tmp of an earlier version's restore), each under vault.json's
// username or its own: the one whose key opens the database becomes vault.json, and the
// others are removed only then.
CommandResult login(AppState& state, Args& args);

// Writes the new workspace's vault.json, only once its database has been opened
// (`opened` succeeded); otherwise passes that failure on and writes nothing.
Status write_new_vault(const Status& opened, const Vault& vault,
                       const std::filesystem::path& workspace_dir);

// Tries the workspace's vault.next.json with `password` (its username untested). True:
// its key opened the database, it is now vault.json (any other staged vault is gone), and
// `login` is in the history. False: it isn't there,
// doesn't read, doesn't take the password or its key doesn't open the database; nothing
// changed. An error when the database opened but the vault could not be made current
// (the rename's file error; the Session it installed has been ended again, so nothing
// stays unlocked behind a vault that doesn't match), or when the derivation ran out of
// memory. Holds vault_lock() throughout.
using VaultRenameFn = Status (*)(const std::filesystem::path& from,
                                 const std::filesystem::path& to);
Result<bool> adopt_pending_vault(AppState& state, const std::string& account_id,
                                 const std::filesystem::path& workspace_dir,
                                 std::string_view password, VaultRenameFn rename = rename_file);

// Settles what a restore cut off in the workspace left (settle_restore_leftovers), under
// vault_lock(): every sign-in does it before the database is opened.
void settle_restore(const std::filesystem::path& workspace_dir);

// Whether two usernames match as sign-in compares them: trimmed, then equal byte for byte
// with only A-Z folded to a-z.
bool username_matches(std::string_view stored, std::string_view typed);

}  // namespace tov
