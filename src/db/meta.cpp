#include "db/meta.h"

#include "db/sql.h"

namespace tov {

Result<std::optional<std::string>> meta_get(sqlite3* db, std::string_view key) {
  Statement s = TRY(Statement::prepare(db, "SELECT value FROM meta WHERE key = ?1"));
  TRY(s.bind_text(1, key));
  // No row gives an empty optional rather than an error; a row whose value is not text fails in
  // get_text.
  if (!TRY(s.step())) return std::optional<std::string>{};
  return std::optional<std::string>(TRY(s.get_text(0)));
}

Status meta_set(sqlite3* db, std::string_view key, std::string_view value) {
  Statement s =
      TRY(Statement::prepare(db,
                             "INSERT INTO meta (key, value) VALUES (?1, ?2)\n"
                             "         ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
  TRY(s.bind_text(1, key));
  TRY(s.bind_text(2, value));
  return s.run();
}

Result<bool> is_setup_complete(sqlite3* db) {
  std::optional<std::string> value = TRY(meta_get(db, "setup_complete"));
  // Any other stored text, such as "true" or "01", counts as not complete.
  return value && *value == "1";
}

Result<bool> column_exists(sqlite3* db, std::string_view table, std::string_view column) {
  Statement s = TRY(Statement::prepare(db, "PRAGMA table_info(" + std::string(table) + ")"));
  while (TRY(s.step()))
    if (s.column_text(1) == column) return true;
  return false;
}

}  // namespace tov
