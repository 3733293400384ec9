// The stored settings from any text: as `visit_periods` and as `auto_lock_minutes` in
// table meta, read back as a workspace reads them. Reading never fails on the stored
// text (only a database failure is an error), a list that reads is returned as stored,
// anything else gives the default; and the same text as a `periods` argument either
// stores a list that keeps the period rules or is refused with the user's message.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "db/meta.h"
#include "db/settings.h"
#include "fuzz_check.h"
#include "fuzz_db.h"
#include "lib/json.h"

namespace {

using tov::Json;

// The stored minutes as the settings read them, worked out the plain way.
std::optional<std::uint32_t> expected_minutes(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return {};
  for (char c : text)
    if (c < '0' || c > '9') return {};
  std::uint64_t value = 0;
  for (char c : text) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return {};
  }
  return static_cast<std::uint32_t>(value);
}

bool is_unit(std::string_view unit) {
  return unit == "days" || unit == "weeks" || unit == "months" || unit == "years";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(tov::parse_stored_minutes(text) == expected_minutes(text));

  sqlite3* db = fuzz::schema_db();
  fuzz::RolledBack transaction(db);
  FUZZ_CHECK(tov::meta_set(db, "visit_periods", text));
  FUZZ_CHECK(tov::meta_set(db, "auto_lock_minutes", text));
  tov::Result<tov::Settings> settings = tov::load_settings(db);
  FUZZ_CHECK_MSG(settings.has_value(), settings ? "" : settings.error().debug());
  FUZZ_CHECK(settings->auto_lock_minutes == expected_minutes(text).value_or(15));
  FUZZ_CHECK(!settings->visit_periods.empty());
  // What the page gets: the list as JSON, which reads back as the same list.
  const std::string written = tov::periods_to_json(settings->visit_periods);
  Json reread = Json::parse(written, nullptr, /*allow_exceptions=*/false);
  FUZZ_CHECK(!reread.is_discarded());
  auto periods = tov::periods_from_json(reread);
  FUZZ_CHECK(periods && *periods == settings->visit_periods);

  // The same text as the argument of set_visit_periods.
  Json argument = tov::parse_json(text).value_or(Json(Json::value_t::discarded));
  if (argument.is_discarded()) return 0;
  tov::Result<std::vector<tov::Period>> given = tov::periods_from_json(argument);
  if (!given) {
    FUZZ_CHECK(given.error().kind == tov::AppError::Kind::Json);
    return 0;
  }
  tov::Result<std::vector<tov::Period>> stored = tov::store_visit_periods(db, *given);
  if (!stored) {
    FUZZ_CHECK(stored.error().kind == tov::AppError::Kind::Msg);
    return 0;
  }
  FUZZ_CHECK(!stored->empty() && stored->size() <= tov::kMaxVisitPeriods);
  for (std::size_t i = 0; i < stored->size(); ++i) {
    const tov::Period& p = (*stored)[i];
    FUZZ_CHECK(p.amount >= 1 && p.amount <= 1000 && is_unit(p.unit));
    for (std::size_t j = 0; j < i; ++j) FUZZ_CHECK(!((*stored)[j] == p));
  }
  settings = tov::load_settings(db);
  FUZZ_CHECK(settings && settings->visit_periods == *stored);
  return 0;
}
