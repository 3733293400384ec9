// The application-wide error log (errors.jsonl) and the JSON Lines appender that it
// shares with the login history.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app_error.h"
#include "lib/json.h"

namespace tov {

// A file holding more than this many lines after an append is cut to its last kKeepLines.
inline constexpr std::size_t kMaxLogLines = 1100;
inline constexpr std::size_t kKeepLines = 1000;

// The process-wide, set-once copy of the data directory. Until it is set nothing is
// written to the error log.
void set_data_dir(const std::filesystem::path& dir);
std::optional<std::filesystem::path> data_dir();

// The mutex around every append-and-trim, of both logs. Taken after the session mutex,
// never before it.
std::mutex& log_lock();

// Appends `record` as one compact line and trims the file to its last 1000 lines once it
// holds more than 1100. Never fails toward its caller. The trim rewrites through a
// temporary sibling (created afresh) and a rename, so a crash mid-trim leaves the old file
// whole. A link, FIFO or device at `file` is never written through: nothing is appended.
void append_jsonl(const std::filesystem::path& file, const Json& record);

// Appends one ErrorEntry (now, source, message, detail) to errors.jsonl.
void append_error_entry(std::string_view source, std::string_view message,
                        const std::optional<std::string>& detail = std::nullopt);

// The text the page shows for `error`; every variant but Msg is logged first.
std::string error_to_ui(const AppError& error);

// Reads a whole file as valid UTF-8 text; empty when missing, unreadable, not UTF-8, or
// not a regular file (a link is not followed).
std::optional<std::string> read_utf8_file(const std::filesystem::path& file);

}  // namespace tov
