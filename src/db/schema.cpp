/*
 * Brings an open workspace up to the current schema by steps that can be repeated: create the base
 * tables, add `auto_fill` if it is absent, create or upgrade `visits` and its indexes, then run
 * the legacy field removal once, guarded by a meta marker. schema_is_own walks sqlite_master on
 * its own and accepts only the program's tables and the indexes on them.
 */
#include "db/schema.h"

#include <string>
#include <string_view>

#include "db/legacy_fields.h"
#include "db/meta.h"
#include "db/sql.h"

namespace tov {
namespace {

// CREATE TABLE IF NOT EXISTS leaves an existing table untouched, so a column added later, such as
// auto_fill, is not written here; migrate_schema adds it separately.
constexpr const char* kTables =
    "CREATE TABLE IF NOT EXISTS meta (\n"
    "  key TEXT PRIMARY KEY,\n"
    "  value TEXT NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS fields (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  label TEXT NOT NULL,\n"
    "  kind TEXT NOT NULL,\n"
    "  required INTEGER NOT NULL DEFAULT 0,\n"
    "  show_in_list INTEGER NOT NULL DEFAULT 1,\n"
    "  show_on_calendar INTEGER NOT NULL DEFAULT 0,\n"
    "  options TEXT NOT NULL DEFAULT '[]',\n"
    "  position INTEGER NOT NULL DEFAULT 0,\n"
    "  archived INTEGER NOT NULL DEFAULT 0\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS clients (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  created_at TEXT NOT NULL,\n"
    "  updated_at TEXT NOT NULL\n"
    ");";

// Plain CREATE without IF NOT EXISTS, so it runs only after table_exists has answered false.
constexpr const char* kVisitsTable =
    "CREATE TABLE visits (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  client_id INTEGER NOT NULL REFERENCES clients(id) ON DELETE CASCADE,\n"
    "  at TEXT NOT NULL,\n"
    "  planned INTEGER NOT NULL DEFAULT 0,\n"
    "  comment TEXT,\n"
    "  created_at TEXT NOT NULL,\n"
    "  updated_at TEXT NOT NULL\n"
    ");\n"
    "CREATE INDEX visits_by_client ON visits (client_id, at);";

Result<bool> table_exists(sqlite3* db, const char* name) {
  Statement s =
      TRY(Statement::prepare(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1"));
  TRY(s.bind_text(1, name));
  // step() is true exactly when a row matched, so its result is whether the table exists.
  return s.step();
}

Status migrate_visits(sqlite3* db) {
  if (!TRY(table_exists(db, "visits"))) {
    TRY(exec_batch(db, kVisitsTable));
  } else {
    // The older layout named the date `visited_at` and had no planned visits.
    if (TRY(column_exists(db, "visits", "visited_at")))
      TRY(exec_batch(db, "ALTER TABLE visits RENAME COLUMN visited_at TO at;"));
    // This check runs after the rename, on either layout, so a table that already has `planned` is
    // left as it is.
    if (!TRY(column_exists(db, "visits", "planned")))
      TRY(exec_batch(db, "ALTER TABLE visits ADD COLUMN planned INTEGER NOT NULL DEFAULT 0;"));
  }
  // Again on every open: a first open interrupted between the table and its index must
  // not leave the workspace without it.
  TRY(exec_batch(db, "CREATE INDEX IF NOT EXISTS visits_by_client ON visits (client_id, at);"));
  // The partial unique index covers only rows with planned = 1, so a client can have at most one
  // planned visit and any number of other visits.
  return exec_batch(db,
                    "CREATE UNIQUE INDEX IF NOT EXISTS visits_one_planned ON visits (client_id) "
                    "WHERE planned = 1;");
}

Status remove_legacy_visit_fields_once(sqlite3* db) {
  // The marker is tested for presence: any stored value, not only "1", counts as done.
  if (TRY(meta_get(db, "visit_fields_removed"))) return {};
  // If a step below fails, TRY returns early and the Transaction destructor rolls back, so the
  // field removal and its marker are written together or not at all.
  Transaction tx = TRY(Transaction::begin(db));
  TRY(remove_visit_fields(db));
  TRY(meta_set(db, "visit_fields_removed", "1"));
  return tx.commit();
}

bool own_table(std::string_view name) {
  for (std::string_view own : {"meta", "fields", "clients", "visits", "sqlite_sequence"})
    if (name == own) return true;
  // The prefix match covers sqlite_stat1 and SQLite's other numbered statistics tables.
  return name.starts_with("sqlite_stat");
}

}  // namespace

Result<bool> schema_is_own(sqlite3* db, std::string* found) {
  // sqlite_master is read as stored: nothing in it is run by this query.
  Statement s = TRY(Statement::prepare(
      db, "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_master ORDER BY rowid"));
  while (TRY(s.step())) {
    const std::string type = s.column_text(0), name = s.column_text(1), table = s.column_text(2);
    const std::string sql = s.column_text(3);
    // A table is accepted by name only if its stored SQL does not begin with CREATE VIRTUAL
    // (compared without case over 14 characters). An index is accepted whatever its own name, as
    // long as the table it belongs to is one of ours.
    const bool own = (type == "table" && own_table(name) &&
                      sqlite3_strnicmp(sql.c_str(), "CREATE VIRTUAL", 14) != 0) ||
                     (type == "index" && own_table(table));
    if (!own) {
      if (found) *found = type + " " + name.substr(0, 200);  // a name may be of any length
      return false;
    }
  }
  return true;
}

Status migrate_schema(sqlite3* db) {
  // Foreign keys are a per-connection setting, so they are turned on at every open before any
  // other step; the ON DELETE CASCADE of visits depends on it.
  TRY(exec_batch(db, "PRAGMA foreign_keys = ON;"));
  TRY(exec_batch(db, kTables));
  if (!TRY(column_exists(db, "fields", "auto_fill")))
    TRY(exec_batch(db, "ALTER TABLE fields ADD COLUMN auto_fill TEXT;"));
  TRY(migrate_visits(db));
  return remove_legacy_visit_fields_once(db);
}

}  // namespace tov
