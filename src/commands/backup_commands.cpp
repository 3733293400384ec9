#include "commands/backup_commands.h"

#include "lib/error_log.h"
#include "lib/files.h"
#include "workspace/backup_file.h"
#include "workspace/login_history.h"
#include "workspace/vault.h"
#include "workspace/workspace.h"

namespace tov {
namespace {

// Ends the open session under the session mutex (held by the caller) and answers its
// directory; the locked message when none is open.
Result<std::filesystem::path> end_session_locked(AppState& state) {
  if (!state.session) return fail(user_error(kLockedMessage));
  std::filesystem::path dir = state.session->dir;
  drop_session(*state.session);
  state.session.reset();
  return dir;
}

}  // namespace

CommandResult export_backup(AppState& state, Args& args) {
  const std::string path_text = TRY(args.text("path"));
  const std::filesystem::path path = TRY(check_backup_extension(path_text));

  std::string vault, database;
  {
    std::lock_guard vault_guard(vault_lock());
    std::lock_guard session_guard(state.session_mutex);
    if (!state.session) return fail(user_error(kLockedMessage));
    const std::filesystem::path& dir = state.session->dir;
    vault = TRY(read_whole_file(dir / kVaultFile));
    database = TRY(read_whole_file(dir / kDatabaseFileName));
  }
  // A backup the restore would refuse is worse than none: say so now.
  if (kBackupHeader.size() + 4 + vault.size() + database.size() > kMaxBackupBytes)
    return fail(user_error(kWorkspaceTooLargeMessage));

  const std::string bytes = encode_backup(vault, database);
  vault.clear();
  database.clear();
  TRY(write_file_atomically(path, bytes));
  return null_answer();
}

CommandResult import_backup(AppState& state, Args& args) {
  const std::string path_text = TRY(args.text("path"));
  return restore_backup(state, path_text, real_file_ops());
}

CommandResult restore_backup(AppState& state, std::string_view path_text, FileOps& ops) {
  const std::filesystem::path path = TRY(check_backup_extension(path_text));
  const std::string bytes = TRY(read_backup_file(path));
  // An export into this folder that was cut off left its temporary file here.
  remove_own_temp_files(path.parent_path().empty() ? "." : path.parent_path());
  const BackupParts parts = TRY(split_backup(bytes));
  if (!vault_from_json(parts.vault)) return fail(user_error(kInvalidBackupMessage));
  // Without the backup's password this is all that can be told of its database before
  // anything is replaced; the first sign-in proves the rest.
  if (!database_part_possible(parts.database)) return fail(user_error(kInvalidBackupMessage));

  std::lock_guard vault_guard(vault_lock());
  std::lock_guard session_guard(state.session_mutex);
  const std::filesystem::path dir = TRY(end_session_locked(state));
  TRY(restore_workspace_files(dir, parts.vault, parts.database, ops));
  append_login_event(dir, login_event::kRestored);
  return null_answer();
}

bool put_back_failed_restore(const std::filesystem::path& dir, const AppError& why) {
  std::lock_guard vault_guard(vault_lock());
  if (!restore_unopened(dir)) return false;
  if (Status put = put_back_replaced_pair(dir); !put) {
    append_error_entry("backend", "A restored backup didn't open (" + why.display() +
                                      ") and the replaced workspace couldn't be put back: " +
                                      put.error().display());
    return false;
  }
  append_error_entry("backend", "A restored backup didn't open with its own key (" + why.display() +
                                    "); the workspace was put back as it was before the restore.");
  return true;
}

}  // namespace tov
