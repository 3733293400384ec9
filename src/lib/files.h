// File helpers that every layer may use.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/app_error.h"

namespace tov {

// Renames `from` onto `to`, replacing a file already there, then forces the directory
// of `to` to the device so the rename survives a power loss. Io on failure: when the
// rename itself failed both files are as they were; when only forcing the directory
// failed, the rename has happened (`to` holds what `from` held, `from` is gone) but a
// power loss may still undo it.
Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether anything stands at `p`, a dangling symbolic link included (lstat).
bool entry_exists(const std::filesystem::path& p);

// Reads a whole file. Io with the system's reason on failure.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Writes all of `bytes` to `fd`, resuming after interrupted and partial writes. Io with
// the system's reason on failure.
Status write_all(int fd, std::string_view bytes);

// Creates or truncates `path` owner-only (also a file left by an earlier run, whose mode
// O_TRUNC would keep), writes `bytes` and forces them to the device. Never follows a
// symbolic link.
Status write_file_synced(const std::filesystem::path& path, std::string_view bytes);

// Forces a directory's entries (a rename, a new file) to the device. An empty path is
// the current directory.
Status sync_directory(const std::filesystem::path& dir);

}  // namespace tov
