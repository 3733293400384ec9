/*
 * Loads, validates, inserts and serialises rows of table visits through the Statement wrapper of
 * db/sql.h. User text passes through parse_visit_date and normalise_comment into its stored form
 * before VisitInserter binds it; load_visits reads rows back into Visit values in display order,
 * and the two JSON builders turn them into the reply text. Any database failure comes back as the
 * Result's error, passed up unchanged by TRY.
 */
#include "db/visits.h"

#include "db/client_values.h"
#include "db/clients.h"
#include "lib/json.h"
#include "lib/lowercase.h"
#include "lib/text.h"

namespace tov {

Result<std::vector<Visit>> load_visits(sqlite3* db, std::int64_t client_id) {
  // Ties on at fall to id DESC, the higher id first: rows (2024-03-05, id 4) and (2024-03-05, id
  // 7) come out 7 then 4.
  Statement s = TRY(Statement::prepare(
      db,
      "SELECT id, client_id, at, planned, comment, created_at, updated_at FROM visits\n"
      "         WHERE client_id = ?1 ORDER BY planned DESC, at DESC, id DESC"));
  TRY(s.bind_i64(1, client_id));
  std::vector<Visit> visits;
  while (TRY(s.step())) {
    Visit v;
    v.id = TRY(s.get_i64(0));
    v.client_id = TRY(s.get_i64(1));
    v.at = TRY(s.get_text(2));
    // Stored as 0 or 1 by insert; any non-zero value reads as planned.
    v.planned = TRY(s.get_i64(3)) != 0;
    v.comment = TRY(s.get_opt_text(4));
    v.created_at = TRY(s.get_text(5));
    v.updated_at = TRY(s.get_text(6));
    visits.push_back(std::move(v));
  }
  return visits;
}

Result<std::string> parse_visit_date(std::string_view text) {
  const std::string_view trimmed = trim_unicode(text);
  // A valid plain date is kept as trimmed; only otherwise is the text tried as a date and time.
  if (is_valid_date(trimmed)) return std::string(trimmed);
  if (auto datetime = normalise_datetime(trimmed)) return std::move(*datetime);
  return fail(user_error("Enter a valid visit date."));
}

Result<std::optional<std::string>> normalise_comment(const std::optional<std::string>& comment) {
  if (!comment) return std::optional<std::string>{};
  const std::string_view trimmed = trim_unicode(*comment);
  // A blank comment is stored as NULL, never as an empty string.
  if (trimmed.empty()) return std::optional<std::string>{};
  // Counted in characters, not bytes, and after trimming, so surrounding spaces don't count toward
  // the limit.
  if (char_count(trimmed) > kMaxCommentChars)
    return fail(
        user_error("Comments can be at most " + std::to_string(kMaxCommentChars) + " characters."));
  return std::optional<std::string>(std::string(trimmed));
}

Result<VisitInserter> VisitInserter::prepare(sqlite3* db) {
  std::string sql =
      "INSERT INTO visits (client_id, at, planned, comment, created_at, updated_at)\n"
      "             VALUES (?1, ?2, ?3, ?4, ";
  // Both timestamps are SQL text spliced in, not bound, so the database computes them as each row
  // is inserted.
  sql += kRecordTimestamp;
  sql += ", ";
  sql += kRecordTimestamp;
  sql += ")";
  return VisitInserter(TRY(Statement::prepare(db, sql, /*persistent=*/true)));
}

Status VisitInserter::insert(std::int64_t client_id, std::string_view at, bool planned,
                             const std::optional<std::string>& comment) {
  // A bind that fails below returns before the closing reset; this reset clears such a run and its
  // bindings before new values go in.
  stmt_.reset();
  TRY(stmt_.bind_i64(1, client_id));
  TRY(stmt_.bind_text(2, at));
  TRY(stmt_.bind_i64(3, planned ? 1 : 0));
  TRY(stmt_.bind_opt_text(4, comment));
  // Kept, not unwrapped with TRY, so the reset below runs after a failure too.
  Status ran = stmt_.run();
  stmt_.reset();  // never left failed or half-run: the caller may roll back next
  return ran;
}

Status insert_visit_row(sqlite3* db, std::int64_t client_id, std::string_view at, bool planned,
                        const std::optional<std::string>& comment) {
  // A statement prepared for this one row, finalised when inserter leaves scope.
  VisitInserter inserter = TRY(VisitInserter::prepare(db));
  return inserter.insert(client_id, at, planned, comment);
}

Result<std::int64_t> visit_client_id(sqlite3* db, std::int64_t visit_id) {
  Statement s = TRY(Statement::prepare(db, "SELECT client_id FROM visits WHERE id = ?1"));
  TRY(s.bind_i64(1, visit_id));
  // An unknown id is a user error, not a Db error.
  if (!TRY(s.step())) return fail(user_error("That visit no longer exists."));
  return s.get_i64(0);
}

std::string visits_to_json(const std::vector<Visit>& visits) {
  Json list = Json::array();
  for (const Visit& v : visits) {
    // An absent comment becomes JSON null, so every object carries all seven keys.
    list.push_back(Json{{"id", v.id},
                        {"clientId", v.client_id},
                        {"at", v.at},
                        {"planned", v.planned},
                        {"comment", v.comment ? Json(*v.comment) : Json(nullptr)},
                        {"createdAt", v.created_at},
                        {"updatedAt", v.updated_at}});
  }
  return to_compact(list);
}

// client_json is spliced in unchecked and must already be valid JSON text.
std::string client_visits_response(const std::vector<Visit>& visits, std::string_view client_json) {
  std::string out = "{\"visits\":";
  out += visits_to_json(visits);
  out += ",\"client\":";
  out += client_json;
  out += "}";
  return out;
}

}  // namespace tov
