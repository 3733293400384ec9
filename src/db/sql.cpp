/*
 * Thin wrappers over the SQLite C API that turn result codes into AppError results. Statement
 * holds one prepared statement with its connection, binds parameters, steps it and reads typed
 * columns. exec_batch runs SQL text directly, and Transaction pairs BEGIN with either a COMMIT or
 * a rollback in its destructor. Errors come from sqlite3_errmsg of the connection right after the
 * failing call, so nothing else may run on that connection in between.
 */
#include "db/sql.h"

#include <limits>

namespace tov {

AppError last_db_error(sqlite3* db) {
  return db_error(sqlite3_errmsg(db));
}

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql, bool persistent) {
  // sqlite3_prepare_v3 takes the length as an int, so longer text is refused before the cast could
  // wrap.
  if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return fail(db_error("string or blob too big"));
  sqlite3_stmt* stmt = nullptr;
  const unsigned flags = persistent ? SQLITE_PREPARE_PERSISTENT : 0;
  if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &stmt, nullptr) !=
      SQLITE_OK) {
    // Finalizing a null statement does nothing, so this also holds when prepare left stmt unset.
    sqlite3_finalize(stmt);
    return fail(last_db_error(db));
  }
  if (!stmt) return fail(db_error("not an SQL statement"));  // only white space or comments
  return Statement(db, stmt);
}

Status Statement::check_bind(int rc) {
  if (rc != SQLITE_OK) return fail(last_db_error(db_));
  return {};
}

Status Statement::bind_i64(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

Status Statement::bind_double(int index, double value) {
  return check_bind(sqlite3_bind_double(stmt_, index, value));
}

Status Statement::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT: SQLite copies the bytes, so the caller's text may go at once.
  return check_bind(
      sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status Statement::bind_null(int index) {
  return check_bind(sqlite3_bind_null(stmt_, index));
}

Status Statement::bind_opt_text(int index, const std::optional<std::string>& value) {
  return value ? bind_text(index, *value) : bind_null(index);
}

Status Statement::bind(int index, const SqlValue& value) {
  struct Visitor {
    Statement& s;
    int i;
    Status operator()(std::monostate) { return s.bind_null(i); }
    Status operator()(std::int64_t v) { return s.bind_i64(i, v); }
    Status operator()(double v) { return s.bind_double(i, v); }
    Status operator()(const std::string& v) { return s.bind_text(i, v); }
  };
  // std::visit calls the overload for the alternative the variant holds; monostate binds NULL.
  return std::visit(Visitor{*this, index}, value);
}

Result<bool> Statement::step() {
  switch (sqlite3_step(stmt_)) {
    case SQLITE_ROW:
      return true;
    case SQLITE_DONE:
      return false;
    default:
      return fail(last_db_error(db_));
  }
}

Status Statement::run() {
  // Steps until SQLITE_DONE and discards any rows, for statements whose output is not read.
  while (TRY(step())) {
  }
  return {};
}

void Statement::reset() {
  // The error of the last step (if any) was already reported by step().
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps bound values, so clear_bindings sets every parameter back to NULL before
  // the next use.
  sqlite3_clear_bindings(stmt_);
}

std::string Statement::column_text(int col) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  const int n = sqlite3_column_bytes(stmt_, col);
  // A NULL column gives a null pointer and becomes an empty string. The byte count is read after
  // the text call, so it matches the UTF-8 text just produced, and embedded zero bytes are kept.
  return text ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

AppError Statement::column_type_error(int col) const {
  // Starts as Null, which also covers any type code not listed below.
  const char* type = "Null";
  switch (column_type(col)) {
    case SQLITE_INTEGER:
      type = "Integer";
      break;
    case SQLITE_FLOAT:
      type = "Real";
      break;
    case SQLITE_TEXT:
      type = "Text";
      break;
    case SQLITE_BLOB:
      type = "Blob";
      break;
    default:
      break;
  }
  const char* name = sqlite3_column_name(stmt_, col);
  return db_error("Invalid column type " + std::string(type) + " at index: " + std::to_string(col) +
                  ", name: " + (name ? name : "?"));
}

Result<std::int64_t> Statement::get_i64(int col) const {
  // Strict: an integer stored as text or as a real fails here instead of being converted by
  // SQLite.
  if (column_type(col) != SQLITE_INTEGER) return fail(column_type_error(col));
  return column_i64(col);
}

Result<std::string> Statement::get_text(int col) const {
  if (column_type(col) != SQLITE_TEXT) return fail(column_type_error(col));
  return column_text(col);
}

Result<std::optional<std::string>> Statement::get_opt_text(int col) const {
  const int type = column_type(col);
  if (type == SQLITE_NULL) return std::optional<std::string>{};
  if (type != SQLITE_TEXT) return fail(column_type_error(col));
  return std::optional<std::string>(column_text(col));
}

Status exec_batch(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // sqlite3_exec's own message is preferred; the error is built from it before it is freed with
    // sqlite3_free.
    AppError e = db_error(message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    return fail(std::move(e));
  }
  return {};
}

Result<Transaction> Transaction::begin(sqlite3* db) {
  // DEFERRED takes no lock until the first read or write inside the transaction.
  TRY(exec_batch(db, "BEGIN DEFERRED"));
  return Transaction(db);
}

Status Transaction::commit() {
  TRY(exec_batch(db_, "COMMIT"));
  // Clearing db_ only after a successful COMMIT keeps the destructor from rolling back; a failed
  // COMMIT leaves db_ set, so the destructor can still roll back.
  db_ = nullptr;
  return {};
}

Transaction::~Transaction() {
  // Rolls back only while a transaction is still open on the connection, since SQLite may already
  // have rolled back after some errors; the result of ROLLBACK is ignored.
  if (db_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::string field_column(std::int64_t field_id) {
  // Field 42 gives column f42 and index idx_f42; remove_field puts these names into SQL text
  // unquoted.
  return "f" + std::to_string(field_id);
}

std::string field_index(std::int64_t field_id) {
  return "idx_" + field_column(field_id);
}

}  // namespace tov
