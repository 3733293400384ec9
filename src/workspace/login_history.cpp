/*
 * Writes and reads logins.jsonl lines. append_login_event stamps each event with now_millis and
 * appends it as a JSON object. read_login_event accepts that object form or a two-element array
 * and returns both as one normalised {at, event} object.
 */
#include "workspace/login_history.h"

#include <limits>

#include "lib/clock.h"
#include "lib/error_log.h"
#include "lib/text.h"

namespace tov {
namespace {

// An integer in 0..2^64-1; the reader's parse keeps larger ones as floats, which fail.
std::optional<std::uint64_t> read_u64(const Json& v) {
  // A negative integer, a float or a non-number gives nullopt.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

constexpr JsonRecord::Member kEventMembers[] = {{"at"}, {"event"}};
constexpr JsonRecord kEventRecord{.members = kEventMembers};

}  // namespace

void append_login_event(const std::filesystem::path& workspace_dir, std::string_view event) {
  append_jsonl(workspace_dir / kLoginHistoryFile, Json{{"at", now_millis()}, {"event", event}});
}

std::optional<Json> read_login_event(std::string_view line) {
  // kEventRecord names the two members whose duplicates are refused.
  auto parsed = parse_json_strict(line, kEventRecord);  // refuses `at` or `event` twice
  if (!parsed) return std::nullopt;
  const Json& v = *parsed;
  const Json* at = nullptr;
  const Json* event = nullptr;
  if (v.is_object()) {
    auto at_it = v.find("at");
    auto event_it = v.find("event");
    // Both members are required; any others are ignored.
    if (at_it == v.end() || event_it == v.end()) return std::nullopt;
    at = &*at_it;
    event = &*event_it;
  } else if (v.is_array() && v.size() == 2) {
    at = &v[0];
    event = &v[1];
  } else {
    return std::nullopt;
  }
  std::optional<std::uint64_t> millis = read_u64(*at);
  if (!millis || !event->is_string()) return std::nullopt;
  // Rebuilt from the two values alone, so extra members are dropped and at is always unsigned.
  return Json{{"at", *millis}, {"event", *event}};
}

}  // namespace tov
