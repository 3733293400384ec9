// A plain in-memory database with the workspace schema, one per fuzz process. Each input
// runs inside a transaction that it rolls back, so inputs don't see each other's rows
// (or the client columns that new fields add).
#pragma once

#include <sqlite3.h>

#include "db/schema.h"
#include "fuzz_check.h"

namespace fuzz {

inline sqlite3* schema_db() {
  static sqlite3* db = [] {
    sqlite3* handle = nullptr;
    FUZZ_CHECK(sqlite3_open(":memory:", &handle) == SQLITE_OK);
    FUZZ_CHECK(tov::migrate_schema(handle).has_value());
    return handle;
  }();
  return db;
}

class RolledBack {
 public:
  explicit RolledBack(sqlite3* db) : db_(db) {
    FUZZ_CHECK(sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK);
  }
  ~RolledBack() { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }
  RolledBack(const RolledBack&) = delete;
  RolledBack& operator=(const RolledBack&) = delete;

 private:
  sqlite3* db_;
};

}  // namespace fuzz
