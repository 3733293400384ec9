#include "commands/workspace_commands.h"

#include "lib/files.h"
#include "lib/secret.h"
#include "lib/text.h"
#include "workspace/accounts.h"
#include "workspace/keys.h"
#include "workspace/login_history.h"
#include "workspace/password_rules.h"
#include "workspace/session.h"
#include "workspace/vault.h"

namespace tov {
namespace {

namespace fs = std::filesystem;

}  // namespace

CommandResult set_organisation(AppState& state, Args& args) {
  const std::string organisation = TRY(args.text("organisation"));
  const fs::path dir = TRY(session_dir(state));
  const std::string name = TRY(check_organisation(organisation));
  // Under the vault lock, so a password change running at the same moment can't be
  // overwritten with a vault that wraps the old key.
  std::lock_guard vault_guard(vault_lock());
  Vault vault = TRY(load_vault(dir));
  vault.organisation = name;
  TRY(write_vault(dir / kVaultFile, vault));
  return json_answer(Json(name));
}

CommandResult delete_workspace(AppState& state, Args& args) {
  SecretString password(TRY(args.text("password")));
  args.scrub("password");
  const std::string confirm = TRY(args.text("confirmName"));

  std::string account_id;
  fs::path dir;
  {
    std::lock_guard lock(state.session_mutex);
    if (!state.session) return fail(user_error(kLockedMessage));
    account_id = state.session->account_id;
    dir = state.session->dir;
  }

  const Vault vault = TRY(load_vault(dir));
  std::string_view name = trim_unicode(vault.organisation);
  if (name.empty()) name = trim_unicode(vault.username);
  if (trim_unicode(confirm) != name) return fail(user_error(kConfirmNameMessage));

  // The proof runs without any lock: it costs a full key derivation.
  std::optional<DataKey> key = TRY(unwrap_data_key(vault.password, password.str()));
  if (!key) {
    append_login_event(dir, login_event::kDeleteFailed);
    return fail(user_error(kWrongPasswordMessage));
  }
  key->wipe();
  key.reset();

  std::lock_guard vault_guard(vault_lock());
  {
    std::lock_guard lock(state.session_mutex);
    if (state.session) {
      drop_session(*state.session);
      state.session.reset();
    }
  }
  const fs::path target = TRY(account_dir(state.data_dir, account_id));
  // The vault first: without it the workspace is no longer listed, even if removing
  // the rest fails.
  if (const fs::path v = target / kVaultFile; entry_exists(v)) {
    std::error_code ec;
    if (!fs::remove(v, ec) && ec) return fail(io_error(ec));
  }
  if (entry_exists(target)) {
    std::error_code ec;
    fs::remove_all(target, ec);
    if (ec) return fail(io_error(ec));
  }
  return null_answer();
}

}  // namespace tov
