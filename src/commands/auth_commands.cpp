#include "commands/auth_commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "commands/backup_commands.h"
#include "db/meta.h"
#include "db/session.h"
#include "lib/secret.h"
#include "lib/text.h"
#include "platform/data_dir.h"
#include "workspace/accounts.h"
#include "workspace/backup_file.h"
#include "workspace/keys.h"
#include "workspace/login_history.h"
#include "workspace/password_rules.h"
#include "workspace/workspace.h"

namespace tov {
namespace fs = std::filesystem;
namespace {

bool path_exists(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Ends the open Session only when it is the one of `account_id`: a Session that another
// sign-in installed meanwhile is not ours to end.
void end_session_of(AppState& state, const std::string& account_id) {
  std::lock_guard lock(state.session_mutex);
  if (state.session && state.session->account_id == account_id) {
    drop_session(*state.session);
    state.session.reset();
  }
}

// A new workspace directory that did not exist before: the clean-up of a failed creation
// removes it with everything in it, so it must never be one that already held a workspace.
Result<std::pair<std::string, fs::path>> make_workspace_dir(const fs::path& data_dir) {
  TRY(create_private_dir(data_dir / "accounts"));
  for (;;) {
    std::string id = new_account_id();
    fs::path dir = TRY(account_dir(data_dir, id));
    if (::mkdir(dir.c_str(), 0700) == 0) return std::pair{std::move(id), std::move(dir)};
    if (errno != EEXIST) return fail(io_error_errno(errno));
  }
}

void remove_tree(const fs::path& dir) {
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

// The recovery key as a JSON string: only hexadecimal digits and dashes, nothing to escape.
RawJson recovery_key_answer(const SecretString& key) {
  return {"\"" + key.str() + "\""};
}

// Vault files that a cut-off re-key or restore may have left beside vault.json, in the
// order sign-in tries them: each may be the one whose key opens the database in place.
constexpr const char* kStagedVaultFiles[] = {kPendingVaultFile, kOldStagedVaultFile};

// Only once the database is known to open with the vault that stays: until then a staged
// vault may be its only key. The caller holds vault_lock().
void remove_staged_vaults(const fs::path& workspace_dir) {
  for (const char* name : kStagedVaultFiles) {
    std::error_code ignored;
    fs::remove(workspace_dir / name, ignored);
  }
}

enum class StagedVault {
  kAbsent,
  kPresent,  // there, but not tried: it doesn't read, or is another username's
  kTried,    // the password or its key didn't open the database
  kAdopted,  // it opened the database and is vault.json now
};

// Tries the staged vault `name` with `password`, when `username` matches its own username
// (none: untested) and makes it current when its key opens the database.
Result<StagedVault> try_staged_vault(AppState& state, const std::string& account_id,
                                     const fs::path& workspace_dir, const char* name,
                                     std::optional<std::string_view> username,
                                     std::string_view password, VaultRenameFn rename) {
  // Held across the derivation too: the staged vault must not be rewritten or removed
  // between reading it and making it current. This path is rare (a cut-off re-key or
  // restore).
  std::lock_guard vault_guard(vault_lock());
  const fs::path staged = workspace_dir / name;
  if (!path_exists(staged)) return StagedVault::kAbsent;
  auto vault = read_vault_file(staged);
  if (!vault || !*vault) return StagedVault::kPresent;
  if (username && !username_matches((*vault)->username, *username)) return StagedVault::kPresent;
  std::optional<DataKey> key = TRY(unwrap_data_key((*vault)->password, password));
  if (!key) return StagedVault::kTried;
  if (!open_workspace(state, account_id, std::move(*key))) return StagedVault::kTried;
  if (Status renamed = rename(staged, workspace_dir / kVaultFile); !renamed) {
    end_session_of(state, account_id);
    return fail(renamed.error());
  }
  remove_staged_vaults(workspace_dir);
  append_login_event(workspace_dir, login_event::kLogin);
  return StagedVault::kAdopted;
}

}  // namespace

void settle_restore(const fs::path& workspace_dir) {
  std::lock_guard vault_guard(vault_lock());
  settle_restore_leftovers(workspace_dir);
}

bool username_matches(std::string_view stored, std::string_view typed) {
  const std::string_view a = trim_unicode(stored), b = trim_unicode(typed);
  if (a.size() != b.size()) return false;
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

CommandResult app_status(AppState& state, Args&) {
  const std::vector<AccountSummary> accounts = TRY(list_accounts(state.data_dir));
  Json status = Json::object();
  status["accounts"] = Json::array();
  for (const auto& account : accounts) status["accounts"].push_back(to_json(account));
  {
    std::lock_guard lock(state.session_mutex);
    if (state.session) {
      const bool setup = TRY(is_setup_complete(state.session->db.get()));
      status["unlockedAccount"] = state.session->account_id;
      status["setupComplete"] = setup;
    } else {
      status["unlockedAccount"] = nullptr;
      status["setupComplete"] = false;
    }
  }
  return json_answer(status);
}

Status write_new_vault(const Status& opened, const Vault& vault, const fs::path& workspace_dir) {
  if (!opened) return fail(opened.error());
  return write_vault(workspace_dir / kVaultFile, vault);
}

CommandResult create_account(AppState& state, Args& args) {
  const std::string organisation_arg = TRY(args.text("organisation"));
  const std::string username_arg = TRY(args.text("username"));
  SecretArg password(args, "password");
  TRY(password.read());

  const std::string organisation = TRY(check_organisation(organisation_arg));
  const std::string username(trim_unicode(username_arg));
  if (username.empty()) return fail(user_error("Enter a username."));
  TRY(check_password(password.str(), username, organisation));

  auto [id, dir] = TRY(make_workspace_dir(state.data_dir));
  auto keys = new_vault_keys(username, organisation, password.str());
  if (!keys) {
    remove_tree(dir);
    return fail(keys.error());
  }

  // The database first, then the vault: the workspace is listed only once vault.json
  // exists, and by then it opens.
  const Status opened = open_workspace(state, id, std::move(keys->data_key));
  {
    std::lock_guard vault_guard(vault_lock());
    const Status written = write_new_vault(opened, keys->vault, dir);
    if (!written) {
      if (opened) end_session_of(state, id);
      remove_tree(dir);
      return fail(written.error());
    }
  }
  append_login_event(dir, login_event::kCreated);
  return recovery_key_answer(keys->recovery_key);
}

Result<bool> adopt_pending_vault(AppState& state, const std::string& account_id,
                                 const fs::path& workspace_dir, std::string_view password,
                                 VaultRenameFn rename) {
  const StagedVault adopted = TRY(try_staged_vault(
      state, account_id, workspace_dir, kPendingVaultFile, std::nullopt, password, rename));
  return adopted == StagedVault::kAdopted;
}

CommandResult login(AppState& state, Args& args) {
  const std::string account_id = TRY(args.text("accountId"));
  const std::string username = TRY(args.text("username"));
  SecretArg password(args, "password");
  TRY(password.read());

  const fs::path dir = TRY(account_dir(state.data_dir, account_id));
  // First, so that vault.json is read as a restore cut off after its swap leaves it once
  // finished: the vault of the database in place.
  if (path_exists(dir)) settle_restore(dir);
  const Vault vault = TRY(load_vault(dir));
  const bool username_right = username_matches(vault.username, username);
  // Derived whatever the username test found, so a wrong username costs as much time as
  // a wrong password.
  std::optional<DataKey> key = TRY(unwrap_data_key(vault.password, password.str()));

  std::optional<AppError> unopened;
  if (username_right && key) {
    const Status opened = open_workspace(state, account_id, std::move(*key));
    if (opened) {
      {
        // vault.json opened it: a staged vault is what a re-key cut off before the
        // database changed, or a restore cut off before its swap, left behind.
        std::lock_guard vault_guard(vault_lock());
        remove_staged_vaults(dir);
      }
      append_login_event(dir, login_event::kLogin);
      return null_answer();
    }
    unopened = opened.error();
  }
  // A vault staged beside vault.json may open the database in place instead: under
  // vault.json's username (a re-key keeps it) or under its own (a restore's is the
  // backup's, often another one).
  bool tried = false;
  for (const char* name : kStagedVaultFiles) {
    const std::optional<std::string_view> test_username =
        username_right ? std::nullopt : std::optional<std::string_view>(username);
    const StagedVault staged = TRY(
        try_staged_vault(state, account_id, dir, name, test_username, password.str(), rename_file));
    if (staged == StagedVault::kAdopted) return null_answer();
    // The password may be one of an unfinished change: no failed sign-in is written.
    tried = tried || staged == StagedVault::kTried ||
            (staged == StagedVault::kPresent && username_right);
  }
  if (unopened) {
    if (put_back_failed_restore(dir, *unopened)) return fail(user_error(kRestorePutBackMessage));
    return fail(*unopened);
  }
  // No password could unwrap a damaged entry: saying the password is wrong would send the
  // user the wrong way.
  if (!wrapped_key_well_formed(vault.password))
    return fail(user_error(wrapped_key_well_formed(vault.recovery) ? kPasswordEntryDamagedMessage
                                                                   : kVaultDamagedMessage));
  if (!tried) append_login_event(dir, login_event::kFailed);
  return fail(user_error(kWrongLoginMessage));
}

}  // namespace tov
