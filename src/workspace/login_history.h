// The per-workspace login history, logins.jsonl: one LoginEvent {at, event} per line.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "lib/json.h"

namespace tov {

// The event words, as stored. The reader accepts any text.
namespace login_event {
inline constexpr std::string_view kCreated = "created";
inline constexpr std::string_view kLogin = "login";
inline constexpr std::string_view kFailed = "failed";
inline constexpr std::string_view kLocked = "locked";
inline constexpr std::string_view kAutoLocked = "auto_locked";
inline constexpr std::string_view kLockedWindows = "locked_windows";  // workstation locked
inline constexpr std::string_view kLockedSleep = "locked_sleep";
inline constexpr std::string_view kRestored = "restored";
inline constexpr std::string_view kPasswordChanged = "password_changed";
inline constexpr std::string_view kRecovered = "recovered";
inline constexpr std::string_view kRecoveryFailed = "recovery_failed";
inline constexpr std::string_view kDeleteFailed = "delete_failed";
}  // namespace login_event

inline constexpr const char* kLoginHistoryFile = "logins.jsonl";

// Appends {at: now, event} to the workspace's history. Never fails toward its caller: a
// history that can't be written simply misses the event. Takes LOG_LOCK, so a caller may
// hold the session mutex but must not hold LOG_LOCK.
void append_login_event(const std::filesystem::path& workspace_dir, std::string_view event);

// Reads one stored line: an object with `at` (a non-negative 64-bit integer) and `event`
// (a string), other members ignored, or the array [at, event]. nullopt when unreadable.
std::optional<Json> read_login_event(std::string_view line);

}  // namespace tov
