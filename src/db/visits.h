// Visits: a client's completed visits and its one planned visit (table `visits`).
//
// `at` holds a date (2024-03-05) or a date and time without seconds (2024-03-05T14:30),
// only ever in the forms parse_visit_date gives, and visits are ordered by it as text.
// The unique index visits_one_planned keeps at most one planned visit per client: a
// second one fails as a database error, so callers delete the old one first. Every
// function here runs with the session mutex held by the caller, on the session's
// connection, and opens no transaction of its own.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql.h"
#include "lib/app_error.h"

namespace tov {

inline constexpr std::size_t kMaxCommentChars = 5000;

struct Visit {
  std::int64_t id = 0;
  std::int64_t client_id = 0;
  std::string at;
  bool planned = false;
  std::optional<std::string> comment;
  std::string created_at;
  std::string updated_at;
};

// The client's visits: the planned one first, then the completed ones from the latest
// `at` down (the same `at`: the latest recorded first). A client id without visits, or
// without a client, gives an empty list.
Result<std::vector<Visit>> load_visits(sqlite3* db, std::int64_t client_id);

// The trimmed date, or a date and time as YYYY-MM-DDTHH:MM (seconds and anything after
// dropped, a blank before the time turned into T); else "Enter a valid visit date.".
Result<std::string> parse_visit_date(std::string_view text);

// The trimmed comment (none when absent or blank), at most 5000 characters; else
// "Comments can be at most 5000 characters.".
Result<std::optional<std::string>> normalise_comment(const std::optional<std::string>& comment);

// Inserts one visit stamped now; reusable, so an import prepares it once.
class VisitInserter {
 public:
  static Result<VisitInserter> prepare(sqlite3* db);
  Status insert(std::int64_t client_id, std::string_view at, bool planned,
                const std::optional<std::string>& comment);

 private:
  explicit VisitInserter(Statement s) : stmt_(std::move(s)) {}
  Statement stmt_;
};

Status insert_visit_row(sqlite3* db, std::int64_t client_id, std::string_view at, bool planned,
                        const std::optional<std::string>& comment);

// The client of visit `visit_id`, or "That visit no longer exists.".
Result<std::int64_t> visit_client_id(sqlite3* db, std::int64_t visit_id);

// [{"id":..,"clientId":..,"at":..,"planned":..,"comment":..,"createdAt":..,"updatedAt":..},..]
std::string visits_to_json(const std::vector<Visit>& visits);
// {"visits":[..],"client":<client_json>}: the answer of every visit change.
std::string client_visits_response(const std::vector<Visit>& visits, std::string_view client_json);

}  // namespace tov
