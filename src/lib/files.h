// File helpers that every layer may use.
#pragma once

#include <filesystem>

#include "lib/app_error.h"

namespace tov {

// Renames `from` onto `to`, replacing a file already there, then forces the directory
// of `to` to the device so the rename survives a power loss. Io on failure, in which
// case both files are as they were.
Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Forces a directory's entries (a rename, a new file) to the device. An empty path is
// the current directory.
Status sync_directory(const std::filesystem::path& dir);

}  // namespace tov
