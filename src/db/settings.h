// The workspace's settings, kept in table `meta`: the idle minutes before the page
// locks (`auto_lock_minutes`) and the visit periods offered for the next visit
// (`visit_periods`).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lib/app_error.h"
#include "lib/json.h"

namespace tov {

struct Period {
  std::int64_t amount = 0;
  std::string unit;

  bool operator==(const Period&) const = default;
};

struct Settings {
  std::uint32_t auto_lock_minutes = 15;
  std::vector<Period> visit_periods;
};

inline constexpr std::uint32_t kDefaultAutoLockMinutes = 15;
inline constexpr std::size_t kMaxVisitPeriods = 12;

// One period of 1 year.
std::vector<Period> default_visit_periods();

// Reads a list of Period: each an object with `amount` and `unit` (other members
// ignored) or an array [amount, unit]. The error is the reader's reason, worded like
// the argument errors ("missing field `unit`").
Result<std::vector<Period>> periods_from_json(const Json& value);
// Compact [{"amount":1,"unit":"years"},..].
std::string periods_to_json(const std::vector<Period>& periods);

// The stored text of `auto_lock_minutes` as a number: an optional plus sign and ASCII
// digits, at most 4294967295; none for anything else.
std::optional<std::uint32_t> parse_stored_minutes(std::string_view text);

// Both settings, each falling back to its default when missing or unreadable.
Result<Settings> load_settings(sqlite3* db);
Status store_auto_lock_minutes(sqlite3* db, std::uint32_t minutes);
// Checks the periods (range and unit, duplicates dropped keeping the first, 1 to 12
// left), stores them and returns the stored list; the user's message on a bad list.
Result<std::vector<Period>> store_visit_periods(sqlite3* db, const std::vector<Period>& periods);

}  // namespace tov
