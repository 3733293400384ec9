// The SQLite layer every part of the database code is built on: prepared statements,
// batches, the transaction guard and the naming of field columns.
//
// Every failure becomes `db_error` with the connection's own message. Never run a
// statement that holds key material through this layer: the message of a failed key
// statement can quote the key (keys go through db/keying.h instead).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "lib/app_error.h"

namespace tov {

// One SQL value as it is bound or stored: NULL, INTEGER, REAL or TEXT.
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string>;

// The connection's last error as a Db error.
AppError last_db_error(sqlite3* db);

// A prepared statement, finalised when it goes out of scope. Parameters are bound by
// their 1-based index; columns are read by their 0-based index.
class Statement {
 public:
  Statement() = default;
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& o) noexcept
      : db_(std::exchange(o.db_, nullptr)), stmt_(std::exchange(o.stmt_, nullptr)) {}
  Statement& operator=(Statement&& o) noexcept {
    if (this != &o) {
      sqlite3_finalize(stmt_);
      db_ = std::exchange(o.db_, nullptr);
      stmt_ = std::exchange(o.stmt_, nullptr);
    }
    return *this;
  }

  // Prepares the first statement of `sql`. `persistent` hints that the statement is
  // kept for many runs (a statement reused across the rows of an import).
  static Result<Statement> prepare(sqlite3* db, std::string_view sql, bool persistent = false);

  Status bind_i64(int index, std::int64_t value);
  Status bind_double(int index, double value);
  Status bind_text(int index, std::string_view value);
  Status bind_null(int index);
  Status bind_opt_text(int index, const std::optional<std::string>& value);
  Status bind(int index, const SqlValue& value);
  int parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

  // One step: true when it produced a row, false when the statement is done.
  Result<bool> step();
  // Steps until the statement is done, ignoring any rows.
  Status run();
  // Makes the statement ready to run again; bindings are cleared to NULL.
  void reset();

  // Column readers that check the stored SQL type: a value of another type is a Db
  // error naming the column ("Invalid column type Null at index: 2, name: at").
  Result<std::int64_t> get_i64(int col) const;
  Result<std::string> get_text(int col) const;
  Result<std::optional<std::string>> get_opt_text(int col) const;

  // Raw access for readers that decide by the stored type themselves.
  int column_type(int col) const { return sqlite3_column_type(stmt_, col); }
  std::int64_t column_i64(int col) const { return sqlite3_column_int64(stmt_, col); }
  double column_double(int col) const { return sqlite3_column_double(stmt_, col); }
  // The column's bytes as stored (TEXT is not checked for valid UTF-8 here).
  std::string column_text(int col) const;

  sqlite3_stmt* get() const { return stmt_; }

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Status check_bind(int rc);
  AppError column_type_error(int col) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// Runs every statement of `sql` in order (a batch without parameters).
Status exec_batch(sqlite3* db, const char* sql);
inline Status exec_batch(sqlite3* db, const std::string& sql) {
  return exec_batch(db, sql.c_str());
}

// A transaction: "BEGIN DEFERRED" on begin, "COMMIT" on commit. Released without a
// successful commit it runs "ROLLBACK", unless SQLite already ended the transaction
// itself (some errors, a full disk among them, do); a failed ROLLBACK is ignored.
// A failed commit leaves the transaction open, so the release still rolls it back.
class Transaction {
 public:
  static Result<Transaction> begin(sqlite3* db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction(Transaction&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;

  Status commit();

 private:
  explicit Transaction(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;  // null once committed
};

// The only way SQL text gets a field's name: client column "f<id>" and its index
// "idx_f<id>". Both come from an integer, so no outside text can reach SQL this way.
std::string field_column(std::int64_t field_id);
std::string field_index(std::int64_t field_id);

}  // namespace tov
