/*
 * Implements the error-log commands and the data-location command. error_log and clear_error_log
 * work on errors.jsonl in the data directory, but each first asks session_dir, so a locked app
 * answers the locked error. log_ui_error records the page's own errors through append_error_entry.
 * Those reports are capped per time window by counters shared process-wide under a mutex.
 */
#include "commands/log_commands.h"

#include <filesystem>
#include <limits>
#include <mutex>

#include "lib/error_log.h"
#include "lib/text.h"
#include "workspace/session.h"

namespace tov {
namespace {

// The page's message and detail are cut to this limit with utf8_prefix before they are logged.
constexpr std::size_t kUiTextLimit = 4000;

// The start of the current window (none until the first report or after a reset) and the reports
// counted in it.
struct UiErrorLimit {
  std::mutex mutex;
  std::optional<MonotonicClock::time_point> window_start;
  std::uint32_t count = 0;
};
UiErrorLimit& ui_limit() {
  static UiErrorLimit* limit = new UiErrorLimit;  // lives for the whole process
  return *limit;
}

// Accepts any non-negative integer, whether held as signed or unsigned, so `at` can be read as
// uint64 later. Negative numbers and non-integers fail.
bool is_u64(const Json& v) {
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

}  // namespace

// A report starts a new window when none exists or when more than kUiReportWindow has passed since
// the window's start; otherwise it counts in the current window. With 30 per 60 s, reports 1 to 30
// pass and a 31st at 59 s is refused. A report at 61 s after the start opens a new window and
// passes.
bool ui_report_allowed(MonotonicClock::time_point now) {
  UiErrorLimit& limit = ui_limit();
  std::lock_guard lock(limit.mutex);
  if (limit.window_start && now - *limit.window_start <= kUiReportWindow) {
    // Saturating: a flood of dropped reports can't wrap the count back under the limit.
    if (limit.count < std::numeric_limits<std::uint32_t>::max()) ++limit.count;
    return limit.count <= kUiReportsPerWindow;
  }
  limit.window_start = now;
  limit.count = 1;
  return true;
}

void reset_ui_report_limit_for_tests() {
  std::lock_guard lock(ui_limit().mutex);
  ui_limit().window_start.reset();
  ui_limit().count = 0;
}

// Reads two stored shapes: an object with named members, or an array [at, source, message] with an
// optional fourth member, detail. The answer is always the object form. Detail is kept only when
// it is a string; a null detail is dropped.
std::optional<Json> read_error_entry(std::string_view line) {
  static constexpr JsonRecord::Member kMembers[] = {{"at"}, {"source"}, {"message"}, {"detail"}};
  static constexpr JsonRecord kEntry{.members = kMembers};
  auto parsed = parse_json_strict(line, kEntry);
  if (!parsed) return std::nullopt;
  const Json& v = *parsed;
  const Json *at = nullptr, *source = nullptr, *message = nullptr, *detail = nullptr;
  if (v.is_object()) {
    auto get = [&](const char* key) {
      auto it = v.find(key);
      return it == v.end() ? nullptr : &*it;
    };
    at = get("at"), source = get("source"), message = get("message"), detail = get("detail");
  } else if (v.is_array() && (v.size() == 3 || v.size() == 4)) {
    at = &v[0], source = &v[1], message = &v[2];
    if (v.size() == 4) detail = &v[3];
  } else {
    return std::nullopt;
  }
  if (!at || !is_u64(*at) || !source || !source->is_string() || !message || !message->is_string())
    return std::nullopt;
  if (detail && !detail->is_null() && !detail->is_string()) return std::nullopt;
  Json entry = {{"at", at->get<std::uint64_t>()}, {"source", *source}, {"message", *message}};
  if (detail && detail->is_string()) entry["detail"] = *detail;
  return entry;
}

CommandResult error_log(AppState& state, Args&) {
  // Called only for its error, so a locked app answers the locked message.
  TRY(session_dir(state));
  Json entries = Json::array();
  if (auto text = read_utf8_file(state.data_dir / "errors.jsonl")) {
    std::vector<std::string_view> lines = split_lines(*text);
    // Lines are walked from the last, so the newest entry comes first. Unreadable lines are
    // skipped, and a file that can't be read answers an empty array.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
      if (auto entry = read_error_entry(*it)) entries.push_back(std::move(*entry));
  }
  return json_answer(entries);
}

CommandResult clear_error_log(AppState& state, Args&) {
  TRY(session_dir(state));
  const std::filesystem::path file = state.data_dir / "errors.jsonl";
  // Under LOG_LOCK: a trim running at the same moment would otherwise write the cleared
  // lines back through its rename.
  std::lock_guard lock(log_lock());
  std::error_code ec;
  // symlink_status doesn't follow a link, so a link at the path is removed itself. A missing file,
  // or a status check that fails, answers null, so clearing twice succeeds.
  if (std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found &&
      !ec) {
    if (!std::filesystem::remove(file, ec) && ec) return fail(io_error(ec));
  }
  return null_answer();
}

CommandResult log_ui_error(AppState&, Args& args) {
  std::string message = TRY(args.text("message"));
  std::optional<std::string> detail = TRY(args.opt_text("detail"));
  // Arguments are read before the limit, so a malformed call doesn't use up a slot. A refused
  // report still answers null.
  if (!ui_report_allowed(MonotonicClock::now())) return null_answer();
  std::optional<std::string> short_detail;
  if (detail) short_detail = std::string(utf8_prefix(*detail, kUiTextLimit));
  append_error_entry("ui", utf8_prefix(message, kUiTextLimit), short_detail);
  return null_answer();
}

CommandResult data_location(AppState& state, Args&) {
  std::filesystem::path dir = TRY(session_dir(state));
  // to_valid_utf8 keeps the answer valid JSON when a path holds bytes that aren't UTF-8.
  Json location = {{"dataDir", to_valid_utf8(state.data_dir.string())},
                   {"workspaceDir", to_valid_utf8(dir.string())}};
  return json_answer(location);
}

}  // namespace tov
