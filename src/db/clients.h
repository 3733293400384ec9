// Client rows: the `clients` table read as the page's client objects, and written from
// checked client values (db/client_values.h).
//
// A client object is a JSON object whose members are sorted by name (byte order):
//   createdAt, f10, f2, f7, id, lastVisit, nextVisit, updatedAt
// with one member per active field ("f" and the field id). The text is written straight
// from the statement's columns, without building a JSON value: the client list is the
// largest answer the program gives. Every function here runs with the session mutex
// held by the caller and on the session's connection.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/client_values.h"
#include "db/fields.h"
#include "db/sql.h"
#include "lib/app_error.h"

namespace tov {

// The expression that stamps created_at and updated_at: local time with seconds.
inline constexpr std::string_view kRecordTimestamp =
    "strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime')";

// SELECT of the clients with their last completed and their planned visit, then the
// columns of `fields` in order (from column 5 on). Callers append WHERE or ORDER BY.
std::string client_select_sql(std::span<const Field> fields);

// Writes rows of client_select_sql(fields) as client objects. The member order is worked
// out once, when the writer is made, not per row.
class ClientRowWriter {
 public:
  explicit ClientRowWriter(std::span<const Field> fields);

  // Appends the compact JSON object of the statement's current row to `out`. A stored
  // value of an unexpected type in id, createdAt, updatedAt or the visit columns is a
  // Db error (nothing is appended then); field columns are read by their stored type.
  Status append(const Statement& row, std::string& out) const;

 private:
  enum class Source { Id, Text, OptText, Value, Boolean };
  struct Member {
    std::string prefix;  // ,"name": (or {"name": for the first)
    Source source;
    int column;
  };
  std::vector<Member> members_;
};

// The client `id` as the compact JSON text of its object (with lastVisit and
// nextVisit), read with the active `fields` (load_fields(db, false)); or the Msg
// "That client no longer exists.". This is the client a command answers with; embed the
// text as it is (e.g. {"visits":[..],"client":<text>}).
Result<std::string> load_client(sqlite3* db, std::span<const Field> fields, std::int64_t id);

// Every client, newest (highest id) first, as one compact JSON array.
Result<std::string> list_clients_json(sqlite3* db, std::span<const Field> fields);

// Inserts clients that have values for one set of field columns (the others NULL), both
// time stamps now; reusable, so an import prepares it once per column set.
class ClientInserter {
 public:
  static Result<ClientInserter> prepare(sqlite3* db, std::span<const std::int64_t> field_ids);
  // `values` must name the columns the inserter was prepared for. The new id.
  Result<std::int64_t> insert(const ClientValues& values);

 private:
  explicit ClientInserter(Statement s) : stmt_(std::move(s)) {}
  Statement stmt_;
};

// The texts client `id` holds in its select fields (those of `fields`), by field id; none
// for a field without a value, and none at all when there is no such client.
Result<HeldValues> held_select_values(sqlite3* db, std::span<const Field> fields, std::int64_t id);

// Inserts a client with `values` (the others NULL), both time stamps now; the new id.
Result<std::int64_t> insert_client_row(sqlite3* db, const ClientValues& values);

// Writes `values` to client `id` and renews its updated_at (also with no values).
// "That client no longer exists." when no row has that id.
Status update_client_row(sqlite3* db, std::int64_t id, const ClientValues& values);

// Deletes the listed clients (and through the cascade their visits) in one
// transaction: all of them or, on an error, none. The number of rows deleted; an id
// without a row, or listed again, adds nothing.
Result<std::int64_t> delete_client_rows(sqlite3* db, std::span<const std::int64_t> ids);

}  // namespace tov
