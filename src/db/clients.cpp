/*
 * Turns rows of the clients table into compact JSON objects and writes client rows from checked
 * values. client_select_sql builds the query whose column layout ClientRowWriter relies on.
 * Columns 0 to 4 hold the id, the two stamps and the two visit columns, and each field follows
 * from column 5 on, in the order of `fields`. The writer works out each member's JSON prefix,
 * source and column once, and append then streams one row into the caller's string; load_client
 * and list_clients_json pair the two for one client or for all. Inserts, updates and deletes build
 * their SQL from field ids alone and bind every value as a parameter.
 */
#include "db/clients.h"

#include <atomic>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "lib/json.h"

namespace tov {
namespace {

// Fields follow the five fixed columns of client_select_sql, so the field at index i is read from
// column 5 + i.
constexpr int kFirstFieldColumn = 5;

void append_i64(std::string& out, std::int64_t value) {
  // 24 bytes hold any 64-bit integer in decimal: the longest, -9223372036854775808, is 20
  // characters.
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

// A view into SQLite's own buffer, taking the byte length so embedded zero bytes are kept; it is
// only valid until the statement steps or is reset, so callers append it at once. A NULL column
// gives an empty view.
std::string_view column_view(const Statement& row, int col) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row.get(), col));
  const int n = sqlite3_column_bytes(row.get(), col);
  return text ? std::string_view(text, static_cast<std::size_t>(n)) : std::string_view();
}

void append_double(std::string& out, double value) {
  // An infinity reads back as null (a NaN is never stored: SQLite binds it as NULL).
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The JSON writer's own number form, so every answer prints a number the same way.
  out += to_compact(Json(value));
}

// The type checks of the fixed columns, made before anything is appended so a failing
// row leaves `out` as it was. The getters word the error.
Status check_fixed_columns(const Statement& row) {
  if (row.column_type(0) != SQLITE_INTEGER) return fail(row.get_i64(0).error());
  for (int col : {1, 2})
    if (row.column_type(col) != SQLITE_TEXT) return fail(row.get_text(col).error());
  for (int col : {3, 4}) {
    const int type = row.column_type(col);
    if (type != SQLITE_TEXT && type != SQLITE_NULL) return fail(row.get_opt_text(col).error());
  }
  return {};
}

}  // namespace

std::string client_select_sql(std::span<const Field> fields) {
  // Example: fields with ids 2 and 7 add field_column(2) and field_column(7) as columns 5 and 6;
  // the writer's column numbers depend on this order.
  std::string sql =
      "SELECT id, created_at, updated_at, "
      "(SELECT MAX(at) FROM visits v WHERE v.client_id = clients.id AND v.planned = 0),\n"
      "     (SELECT at FROM visits v WHERE v.client_id = clients.id AND v.planned = 1)";
  for (const Field& field : fields) {
    sql += ", ";
    sql += field_column(field.id);
  }
  sql += " FROM clients";
  return sql;
}

ClientRowWriter::ClientRowWriter(std::span<const Field> fields) {
  struct Named {
    std::string name;
    Member member;
  };
  std::vector<Named> named = {
      {"id", {{}, Source::Id, 0}},
      {"createdAt", {{}, Source::Text, 1}},
      {"updatedAt", {{}, Source::Text, 2}},
      {"lastVisit", {{}, Source::OptText, 3}},
      {"nextVisit", {{}, Source::OptText, 4}},
  };
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Only the boolean kind is read as true/false; every other kind, number and select included,
    // is written by its stored type at append time.
    const Source source = fields[i].kind == "boolean" ? Source::Boolean : Source::Value;
    named.push_back({fields[i].key, {{}, source, kFirstFieldColumn + static_cast<int>(i)}});
  }
  // Byte order puts f10 before f2 and both before id, so members_ is already in output order and
  // append never sorts.
  std::ranges::sort(named, {}, &Named::name);
  members_.reserve(named.size());
  for (Named& n : named) {
    // The five fixed members are always present, so the first prefix always opens the object: e.g.
    // {"createdAt": and then ,"f10":.
    n.member.prefix = members_.empty() ? "{" : ",";
    append_json_string(n.member.prefix, n.name);
    n.member.prefix += ':';
    members_.push_back(std::move(n.member));
  }
}

Status ClientRowWriter::append(const Statement& row, std::string& out) const {
  // Every check that can fail runs before the first append; after it nothing fails, so `out` gains
  // either a whole object or nothing.
  TRY(check_fixed_columns(row));
  for (const Member& m : members_) {
    out += m.prefix;
    switch (const int type = row.column_type(m.column); m.source) {
      case Source::Id:
        append_i64(out, row.column_i64(m.column));
        break;
      case Source::Text:
      case Source::OptText:
        if (type == SQLITE_NULL)
          out += "null";
        else
          append_json_string(out, column_view(row, m.column));
        break;
      case Source::Value:
      case Source::Boolean:
        // Any nonzero integer in a boolean column prints true: 2 gives true, 0 gives false.
        if (type == SQLITE_INTEGER) {
          const std::int64_t n = row.column_i64(m.column);
          if (m.source == Source::Boolean)
            out += n != 0 ? "true" : "false";
          else
            append_i64(out, n);
        } else if (type == SQLITE_FLOAT) {
          append_double(out, row.column_double(m.column));
        } else if (type == SQLITE_TEXT) {
          append_json_string(out, column_view(row, m.column));
        } else {
          out += "null";  // NULL, or a BLOB that no field kind stores
        }
        break;
    }
  }
  // Closes the object opened by the first member's prefix.
  out += '}';
  return {};
}

Result<std::string> load_client(sqlite3* db, std::span<const Field> fields, std::int64_t id) {
  Statement stmt = TRY(Statement::prepare(db, client_select_sql(fields) + " WHERE id = ?1"));
  TRY(stmt.bind_i64(1, id));
  // A missing row is a message for the user, not a database error.
  if (!TRY(stmt.step())) return fail(user_error("That client no longer exists."));
  std::string out;
  TRY(ClientRowWriter(fields).append(stmt, out));
  return out;
}

Result<std::string> list_clients_json(sqlite3* db, std::span<const Field> fields) {
  Statement stmt = TRY(Statement::prepare(db, client_select_sql(fields) + " ORDER BY id DESC"));
  const ClientRowWriter writer(fields);
  // A list of thousands of clients is megabytes of text: grown by doubling, it would be
  // copied again and again into fresh memory. The last list's size is a close guess.
  static std::atomic<std::size_t> last_size{0};
  std::string out;
  // The last list's size plus an eighth, plus 2 for the brackets: after an 80000-byte list this
  // reserves 90002; the first call reserves 2. The static is shared by every call and thread, and
  // relaxed order is enough because the value is only a size hint.
  out.reserve(last_size.load(std::memory_order_relaxed) * 9 / 8 + 2);
  out = "[";
  while (TRY(stmt.step())) {
    // Until the first object is written `out` holds only "[", so a size above 1 means a comma is
    // due.
    if (out.size() > 1) out += ',';
    // A failing row ends the list with its error, and last_size keeps its previous value.
    TRY(writer.append(stmt, out));
  }
  out += ']';
  last_size.store(out.size(), std::memory_order_relaxed);
  return out;
}

Result<ClientInserter> ClientInserter::prepare(sqlite3* db,
                                               std::span<const std::int64_t> field_ids) {
  // Example: field ids 2 and 7 give INSERT INTO clients (created_at, updated_at, <col 2>, <col 7>)
  // VALUES (<stamp>, <stamp>, ?, ?), so parameter i + 1 carries the value of field_ids[i].
  std::string sql = "INSERT INTO clients (created_at, updated_at";
  for (std::int64_t id : field_ids) sql += ", " + field_column(id);
  sql += ") VALUES (";
  sql += kRecordTimestamp;
  sql += ", ";
  sql += kRecordTimestamp;
  for (std::size_t i = 0; i < field_ids.size(); ++i) sql += ", ?";
  sql += ")";
  return ClientInserter(TRY(Statement::prepare(db, sql, /*persistent=*/true)));
}

Result<std::int64_t> ClientInserter::insert(const ClientValues& values) {
  // Parameters are positional, so values built for another column set are refused instead of
  // landing in the wrong columns.
  if (static_cast<std::size_t>(stmt_.parameter_count()) != values.values.size())
    return fail(db_error("wrong number of parameters for the client insert"));
  stmt_.reset();
  for (std::size_t i = 0; i < values.values.size(); ++i)
    TRY(stmt_.bind(static_cast<int>(i) + 1, values.values[i]));
  Status ran = stmt_.run();
  stmt_.reset();  // never left failed or half-run: the caller may roll back next
  TRY(std::move(ran));
  // The connection's last insert rowid is the new id; the reset above does not change it.
  return sqlite3_last_insert_rowid(sqlite3_db_handle(stmt_.get()));
}

Result<HeldValues> held_select_values(sqlite3* db, std::span<const Field> fields, std::int64_t id) {
  HeldValues held;
  std::vector<std::int64_t> ids;
  // The constant first column puts the select columns at 1 and up, so column i + 1 belongs to
  // ids[i].
  std::string sql = "SELECT 1";
  for (const Field& field : fields) {
    if (field_kind(field.kind) != FieldKind::Select) continue;
    sql += ", " + field_column(field.id);
    ids.push_back(field.id);
  }
  if (ids.empty()) return held;
  sql += " FROM clients WHERE id = ?1";
  Statement stmt = TRY(Statement::prepare(db, sql));
  TRY(stmt.bind_i64(1, id));
  if (!TRY(stmt.step())) return held;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const int col = static_cast<int>(i) + 1;
    // A NULL column means no value and adds no entry.
    if (stmt.column_type(col) == SQLITE_TEXT) held.emplace(ids[i], column_view(stmt, col));
  }
  return held;
}

Result<std::int64_t> insert_client_row(sqlite3* db, const ClientValues& values) {
  ClientInserter inserter = TRY(ClientInserter::prepare(db, values.field_ids));
  return inserter.insert(values);
}

Status update_client_row(sqlite3* db, std::int64_t id, const ClientValues& values) {
  std::string sql = "UPDATE clients SET updated_at = ";
  sql += kRecordTimestamp;
  // Example: two values give SET updated_at = <stamp>, <col a> = ?, <col b> = ? WHERE id = ?, so
  // the values take parameters 1 and 2 and the id takes 3; with no values the id is parameter 1.
  for (std::int64_t field_id : values.field_ids) sql += ", " + field_column(field_id) + " = ?";
  sql += " WHERE id = ?";

  Statement stmt = TRY(Statement::prepare(db, sql));
  if (static_cast<std::size_t>(stmt.parameter_count()) != values.values.size() + 1)
    return fail(db_error("wrong number of parameters for the client update"));
  int index = 1;
  for (const SqlValue& value : values.values) TRY(stmt.bind(index++, value));
  TRY(stmt.bind_i64(index, id));
  TRY(stmt.run());
  // sqlite3_changes64 counts the rows of this UPDATE, the connection's latest; zero means no row
  // had the id.
  if (sqlite3_changes64(db) == 0) return fail(user_error("That client no longer exists."));
  return {};
}

Result<std::int64_t> delete_client_rows(sqlite3* db, std::span<const std::int64_t> ids) {
  Transaction tx = TRY(Transaction::begin(db));
  std::int64_t deleted = 0;
  for (std::int64_t id : ids) {
    Statement stmt = TRY(Statement::prepare(db, "DELETE FROM clients WHERE id = ?1"));
    TRY(stmt.bind_i64(1, id));
    TRY(stmt.run());
    // An id with no row, or one already deleted earlier in the loop, adds zero.
    deleted += sqlite3_changes64(db);
  }
  // Any failure above returns early, leaving the transaction uncommitted.
  TRY(tx.commit());
  return deleted;
}

}  // namespace tov
