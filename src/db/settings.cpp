/*
 * Converts the two settings between their stored text in `meta` and values: the auto-lock minutes
 * as a decimal string, the visit periods as a JSON list. Loading is lenient and falls back to a
 * default for any unreadable value. Storing the periods first checks, deduplicates and bounds the
 * list, and only then writes it.
 */
#include "db/settings.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

#include "db/meta.h"
#include "lib/args.h"

namespace tov {
namespace {

// The only units is_valid_period accepts; the match is exact, so "Days" is rejected.
constexpr std::array<std::string_view, 4> kUnits = {"days", "weeks", "months", "years"};

constexpr JsonRecord::Member kPeriodMembers[] = {{"amount"}, {"unit"}};
constexpr JsonRecord kPeriod{.members = kPeriodMembers};
constexpr JsonRecord kPeriodList{.elements = &kPeriod};

// The array form is positional: [3, "weeks"] gives amount 3 and unit "weeks". Neither form checks
// the range or the unit here; that is left to is_valid_period when storing.
Result<Period> period_from_json(const Json& v) {
  const Json* amount = nullptr;
  const Json* unit = nullptr;
  if (v.is_object()) {
    auto a = v.find("amount");
    auto u = v.find("unit");
    if (a == v.end()) return fail(json_error("missing field `amount`"));
    if (u == v.end()) return fail(json_error("missing field `unit`"));
    amount = &*a;
    unit = &*u;
  } else if (v.is_array()) {
    if (v.size() != 2)
      return fail(json_error("invalid length " + std::to_string(v.size()) +
                             ", expected struct Period with 2 elements"));
    amount = &v[0];
    unit = &v[1];
  } else {
    return fail(json_error(describe_mismatch(v, "struct Period")));
  }
  // None when the amount cannot be read as a 64-bit integer, which is then reported as an i64
  // mismatch.
  auto n = json_to_i64(*amount);
  if (!n) return fail(json_error(describe_mismatch(*amount, "i64")));
  if (!unit->is_string()) return fail(json_error(describe_mismatch(*unit, "a string")));
  return Period{*n, unit->get<std::string>()};
}

bool is_valid_period(const Period& p) {
  return p.amount >= 1 && p.amount <= 1000 &&
         std::find(kUnits.begin(), kUnits.end(), p.unit) != kUnits.end();
}

}  // namespace

std::vector<Period> default_visit_periods() {
  return {Period{1, "years"}};
}

Result<std::vector<Period>> periods_from_json(const Json& value) {
  if (!value.is_array()) return fail(json_error(describe_mismatch(value, "a sequence")));
  std::vector<Period> out;
  out.reserve(value.size());
  // The first bad element ends the read with its error; no partial list is returned.
  for (const Json& item : value) out.push_back(TRY(period_from_json(item)));
  return out;
}

std::string periods_to_json(const std::vector<Period>& periods) {
  Json list = Json::array();
  for (const Period& p : periods) list.push_back(Json{{"amount", p.amount}, {"unit", p.unit}});
  return to_compact(list);
}

std::optional<std::uint32_t> parse_stored_minutes(std::string_view text) {
  // A lone "+" is empty after the prefix is removed and is rejected by the next test.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return {};
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return {};
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after every digit, so the value stays below 10 times 2^32 and the uint64 cannot
    // overflow: "4294967296" fails on its last digit.
    if (value > std::numeric_limits<std::uint32_t>::max()) return {};
  }
  return static_cast<std::uint32_t>(value);
}

Result<Settings> load_settings(sqlite3* db) {
  Settings settings;
  // A missing row keeps the struct's default of 15; a row that does not parse, such as "-5" or "15
  // min", also falls back to kDefaultAutoLockMinutes.
  if (auto text = TRY(meta_get(db, "auto_lock_minutes"))) {
    settings.auto_lock_minutes = parse_stored_minutes(*text).value_or(kDefaultAutoLockMinutes);
  }
  settings.visit_periods = default_visit_periods();
  if (auto text = TRY(meta_get(db, "visit_periods"))) {
    // The strict reader: a stored period that names a member twice is unreadable.
    Result<Json> parsed = parse_json_strict(*text, kPeriodList);
    if (parsed) {
      Result<std::vector<Period>> periods = periods_from_json(*parsed);
      // A parse error, a bad element or an empty stored list each leave the default one-year list.
      // Stored periods are not range-checked here.
      if (periods && !periods->empty()) settings.visit_periods = std::move(*periods);
    }
  }
  return settings;
}

Status store_auto_lock_minutes(sqlite3* db, std::uint32_t minutes) {
  return meta_set(db, "auto_lock_minutes", std::to_string(minutes));
}

Result<std::vector<Period>> store_visit_periods(sqlite3* db, const std::vector<Period>& periods) {
  std::vector<Period> kept;
  for (const Period& p : periods) {
    if (!is_valid_period(p))
      return fail(user_error(
          "A period needs a whole number from 1 to 1000 and days, weeks, months, or years."));
    // Duplicates compare amount and unit together and are dropped before the size check, so a list
    // of 13 entries with one repeat is accepted as 12.
    if (std::find(kept.begin(), kept.end(), p) == kept.end()) kept.push_back(p);
  }
  if (kept.empty()) return fail(user_error("Keep at least one period."));
  if (kept.size() > kMaxVisitPeriods)
    return fail(user_error("You can have up to " + std::to_string(kMaxVisitPeriods) + " periods."));
  TRY(meta_set(db, "visit_periods", periods_to_json(kept)));
  return kept;
}

}  // namespace tov
