// An open SQLite (SQLCipher) connection, closed when the owner goes away.
//
// src/db is the workspace database: opening, keying, migrating, and the queries of
// fields, clients, visits and settings. It uses src/lib and src/platform, knows nothing of
// vault files or sessions, and promises that no SQL text carries a key and that its
// errors carry SQLite's own texts, never a statement's.
#pragma once

#include <sqlite3.h>

#include <utility>

namespace tov {

class Database {
 public:
  Database() = default;
  explicit Database(sqlite3* handle) : db_(handle) {}
  ~Database() { close(); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  Database(Database&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
  Database& operator=(Database&& o) noexcept {
    if (this != &o) {
      close();
      db_ = std::exchange(o.db_, nullptr);
    }
    return *this;
  }

  sqlite3* get() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }

  void close() {
    // sqlite3_close_v2 defers the close until every statement is finalised; all of
    // ours are RAII-scoped, so in practice this closes at once.
    if (db_) sqlite3_close_v2(std::exchange(db_, nullptr));
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace tov
