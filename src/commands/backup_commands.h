// export_backup and import_backup.
#pragma once

#include <filesystem>

#include "commands/dispatcher.h"
#include "workspace/app_state.h"

namespace tov {

// export_backup {path}: writes the open workspace's vault.json and tovarelle.db as one
// backup file. The vault packed is the one that wraps the session's current key: both
// files are read under the vault lock, which a re-key holds until its vault is in place.
CommandResult export_backup(AppState& state, Args& args);

// import_backup {path}: checks the file whole, then ends the session and puts the
// backup's pair in place of the workspace's own (see restore_workspace_files). The
// application is locked afterwards, whatever happens to the files.
CommandResult import_backup(AppState& state, Args& args);

class FileOps;
// import_backup's work once its path is read, with the file operations of the restore
// given (tests fail or stop any one of them).
CommandResult restore_backup(AppState& state, std::string_view path_text, FileOps& ops);

// For a sign-in whose key is right but whose database did not open (`why`): when that
// database is a restored one that never opened, the pair it replaced is put back, the
// error log says so, and true is answered (the sign-in then answers
// kRestorePutBackMessage). False, and nothing changed, otherwise.
bool put_back_failed_restore(const std::filesystem::path& dir, const AppError& why);

}  // namespace tov
