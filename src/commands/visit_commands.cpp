#include "commands/visit_commands.h"

#include <functional>

#include "db/clients.h"
#include "db/fields.h"
#include "db/visits.h"
#include "workspace/workspace.h"

namespace tov {
namespace {

using Change = std::function<Status(sqlite3*)>;

// The frame of every visit change, run after the caller's checks with the session
// mutex held: confirm the client, make the change and commit in one transaction, then
// read the visits and the client back.
Result<std::string> change_visits(sqlite3* db, std::int64_t client_id, const Change& change) {
  const std::vector<Field> fields = TRY(load_fields(db, false));
  {
    Transaction tx = TRY(Transaction::begin(db));
    TRY(load_client(db, fields, client_id));
    TRY(change(db));
    TRY(tx.commit());
  }
  const std::vector<Visit> visits = TRY(load_visits(db, client_id));
  const std::string client = TRY(load_client(db, fields, client_id));
  return client_visits_response(visits, client);
}

Status delete_planned_visit(sqlite3* db, std::int64_t client_id) {
  Statement s =
      TRY(Statement::prepare(db, "DELETE FROM visits WHERE client_id = ?1 AND planned = 1"));
  TRY(s.bind_i64(1, client_id));
  return s.run();
}

// A visit's date and comment: read with the other arguments, checked once the session is
// held (so a locked app says so before a bad date does).
struct VisitText {
  std::string at;
  std::optional<std::string> comment;

  static Result<VisitText> read(Args& args) {
    std::string at = TRY(args.text("at"));
    return VisitText{std::move(at), TRY(args.opt_text("comment"))};
  }
  // The date in its stored form, the comment trimmed (none when blank).
  Result<VisitText> checked() const {
    std::string stored = TRY(parse_visit_date(at));
    return VisitText{std::move(stored), TRY(normalise_comment(comment))};
  }
};

// add_visit and plan_visit: a new completed visit, or the client's planned visit in
// place of the old one.
CommandResult new_visit(AppState& state, Args& args, bool planned) {
  const std::int64_t client_id = TRY(args.i64("clientId"));
  const VisitText given = TRY(VisitText::read(args));
  std::string out;
  {
    HeldSession held = TRY(hold_session(state));
    const VisitText visit = TRY(given.checked());
    out = TRY(change_visits(held.db(), client_id, [&](sqlite3* db) -> Status {
      if (planned) TRY(delete_planned_visit(db, client_id));
      return insert_visit_row(db, client_id, visit.at, planned, visit.comment);
    }));
  }
  return RawJson{std::move(out)};
}

}  // namespace

CommandResult list_visits(AppState& state, Args& args) {
  const std::int64_t client_id = TRY(args.i64("clientId"));
  std::vector<Visit> visits;
  {
    HeldSession held = TRY(hold_session(state));
    visits = TRY(load_visits(held.db(), client_id));
  }
  return RawJson{visits_to_json(visits)};
}

CommandResult add_visit(AppState& state, Args& args) {
  return new_visit(state, args, false);
}

CommandResult plan_visit(AppState& state, Args& args) {
  return new_visit(state, args, true);
}

CommandResult update_visit(AppState& state, Args& args) {
  const std::int64_t id = TRY(args.i64("id"));
  const VisitText given = TRY(VisitText::read(args));
  std::string out;
  {
    HeldSession held = TRY(hold_session(state));
    const VisitText visit = TRY(given.checked());
    const std::int64_t client_id = TRY(visit_client_id(held.db(), id));
    out = TRY(change_visits(held.db(), client_id, [&](sqlite3* db) -> Status {
      // Date and comment are replaced together (no comment clears it); planned stays.
      std::string sql = "UPDATE visits SET at = ?1, comment = ?2, updated_at = ";
      sql += kRecordTimestamp;
      sql += " WHERE id = ?3";
      Statement s = TRY(Statement::prepare(db, sql));
      TRY(s.bind_text(1, visit.at));
      TRY(s.bind_opt_text(2, visit.comment));
      TRY(s.bind_i64(3, id));
      return s.run();
    }));
  }
  return RawJson{std::move(out)};
}

CommandResult delete_visit(AppState& state, Args& args) {
  const std::int64_t id = TRY(args.i64("id"));
  std::string out;
  {
    HeldSession held = TRY(hold_session(state));
    const std::int64_t client_id = TRY(visit_client_id(held.db(), id));
    out = TRY(change_visits(held.db(), client_id, [&](sqlite3* db) -> Status {
      Statement s = TRY(Statement::prepare(db, "DELETE FROM visits WHERE id = ?1"));
      TRY(s.bind_i64(1, id));
      return s.run();
    }));
  }
  return RawJson{std::move(out)};
}

CommandResult complete_visit(AppState& state, Args& args) {
  const std::int64_t client_id = TRY(args.i64("clientId"));
  const std::string at_arg = TRY(args.text("at"));
  const std::optional<std::string> comment_arg = TRY(args.opt_text("comment"));
  const std::optional<std::string> next_arg = TRY(args.opt_text("nextVisit"));
  std::string out;
  {
    HeldSession held = TRY(hold_session(state));
    const std::string at = TRY(parse_visit_date(at_arg));
    const std::optional<std::string> comment = TRY(normalise_comment(comment_arg));
    std::optional<std::string> next;
    if (next_arg) next = TRY(parse_visit_date(*next_arg));
    out = TRY(change_visits(held.db(), client_id, [&](sqlite3* db) -> Status {
      // The planned visit goes whether or not one exists and whether or not a next one
      // is given: the completed visit takes its place.
      TRY(delete_planned_visit(db, client_id));
      TRY(insert_visit_row(db, client_id, at, false, comment));
      if (next) TRY(insert_visit_row(db, client_id, *next, true, std::nullopt));
      return {};
    }));
  }
  return RawJson{std::move(out)};
}

}  // namespace tov
