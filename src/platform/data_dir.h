// Where the program keeps its data.
//
// src/platform answers what the operating system knows (the per-user data directory,
// whether the workstation is locked) and uses only src/lib. It holds no state of the
// program's own and never touches a workspace's files.
#pragma once

#include <filesystem>

#include "lib/app_error.h"

namespace tov {

// The reverse-domain application identifier: the data directory's name and the
// single-instance lock's.
inline constexpr const char* kAppIdentifier = "com.tovarelle.desktop";

// The per-user data directory joined with the application identifier:
// $XDG_DATA_HOME/<id>, else ~/.local/share/<id>. Fails when neither an absolute
// XDG_DATA_HOME nor a home directory can be found.
Result<std::filesystem::path> resolve_data_dir();

// Creates `dir` and its missing parents, owner-only (0700), and tightens an existing
// directory that others may enter to 0700; one that is private already is not touched.
// An existing directory of another owner is refused (Io, "Operation not permitted"), as
// one whose mode can't be tightened is.
Status create_private_dir(const std::filesystem::path& dir);

}  // namespace tov
