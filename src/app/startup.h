// The start-up work that is not window work, shared by the program and the pipe runner.
//
// src/app composes the layers below into one running state and is used only by the
// window (src/shell) and the pipe (src/pipe). Start-up opens no workspace's database and
// fails on no workspace's files, so a damaged workspace can't keep the program from
// starting; it only finishes file moves that a killed process left half-done.
#pragma once

#include <filesystem>

#include "lib/app_error.h"
#include "lib/files.h"
#include "workspace/app_state.h"

namespace tov {

// setup_app, in order: resolve and create the data directory (0700), set DATA_DIR, move
// the old single-workspace layout, settle what restores cut off in any workspace left,
// build the one AppState (never released), start the lock watcher. `events` receives the
// native -> page events. On error the caller ends the process with a failure status.
Result<AppState*> setup_app(EventSink events);

// Step 3 on its own: moves <data>/vault.json (and <data>/tovarelle.db when present) into
// a workspace directory, the database first. Resumable: when a move was cut off between
// the two (the database in its folder, the vault still at the top), the vault goes into
// that same folder. On failure the step is rolled back as far as it got (the database
// goes back to the top, a new empty directory is removed), the failure is logged as
// "Moving old data failed: ..." and returned.
using RenameFn = Status (*)(const std::filesystem::path& from, const std::filesystem::path& to);
Status move_old_layout(const std::filesystem::path& data_dir, RenameFn rename = rename_file);

// Step 4 on its own: settle_restore_leftovers (workspace/backup_file.h) in every workspace
// directory, so a restore killed after its database went in is finished before the
// workspaces are listed: vault.json is then the vault that opens the database in place.
void settle_cut_off_restores(const std::filesystem::path& data_dir);

}  // namespace tov
