// Commands of the error log and the data location.
#pragma once

#include "commands/dispatcher.h"
#include "lib/clock.h"
#include "workspace/app_state.h"

#include <optional>
#include <string_view>

namespace tov {

CommandResult error_log(AppState& state, Args& args);
CommandResult clear_error_log(AppState& state, Args& args);
CommandResult log_ui_error(AppState& state, Args& args);
CommandResult data_location(AppState& state, Args& args);

// The report limit of log_ui_error: 30 reports per 60-second window.
inline constexpr std::uint32_t kUiReportsPerWindow = 30;
inline constexpr std::chrono::seconds kUiReportWindow{60};
// The window test itself, on a given monotonic instant (tests drive it directly).
bool ui_report_allowed(MonotonicClock::time_point now);
void reset_ui_report_limit_for_tests();

// Reads one stored ErrorEntry line; nullopt when the line is unreadable.
std::optional<Json> read_error_entry(std::string_view line);

}  // namespace tov
