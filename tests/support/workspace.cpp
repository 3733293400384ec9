/*
 * Builds a real workspace for tests: a TempDir holds the data directory, an AppState bound to it
 * carries the open Session, and a random DataKey kept in the object opens both the Session,
 * through open_workspace, and any extra raw connections. Commands go through the real command
 * table with that AppState, as Json values or as their compact text. The SQL helpers act on the
 * Session's connection, so after lock() they have no database until reopen().
 */
#include "support/workspace.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <mutex>

#include "commands/dispatcher.h"
#include "db/session.h"
#include "workspace/accounts.h"
#include "workspace/workspace.h"

namespace tov::test {

// state_ takes dir_'s path, so dir_ must stay declared before state_.
TestWorkspace::TestWorkspace() : state_(dir_.path()), account_id_(new_account_id()) {
  randombytes_buf(key_.data(), key_.size());
  std::filesystem::create_directories(workspace_dir());
  reopen();
}

TestWorkspace::TestWorkspace(const std::string& fixture_sql, bool open)
    : state_(dir_.path()), account_id_(new_account_id()) {
  randombytes_buf(key_.data(), key_.size());
  std::filesystem::create_directories(workspace_dir());
  {
    Result<Database> db = open_database(db_path(), key_);
    if (!db) {
      ADD_FAILURE() << db.error().debug();
      return;
    }
    char* message = nullptr;
    // Runs every statement of fixture_sql in turn; the error text is allocated by SQLite and
    // released below.
    if (sqlite3_exec(db->get(), fixture_sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
      ADD_FAILURE() << "fixture: " << (message ? message : "?");
    sqlite3_free(message);
  }
  if (open) reopen();
}

Database TestWorkspace::raw_connection() const {
  Result<Database> db = open_database(db_path(), key_);
  if (!db) ADD_FAILURE() << db.error().debug();
  // A failed open yields an empty Database after the recorded failure.
  return db ? std::move(*db) : Database();
}

std::filesystem::path TestWorkspace::workspace_dir() const {
  return *account_dir(dir_.path(), account_id_);
}

std::filesystem::path TestWorkspace::db_path() const {
  return workspace_dir() / kDatabaseFileName;
}

sqlite3* TestWorkspace::db() {
  std::lock_guard lock(state_.session_mutex);
  // Null after lock() or after a failed open.
  if (!state_.session) {
    ADD_FAILURE() << "no open session";
    return nullptr;
  }
  return state_.session->db.get();
}

void TestWorkspace::exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
    ADD_FAILURE() << sql << ": " << (message ? message : "?");
  sqlite3_free(message);
}

std::string TestWorkspace::scalar(const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db());
    return {};
  }
  std::string out;
  if (sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(stmt, 0);
    // A NULL column reads as the text NULL; with no row, out stays empty.
    out = text ? reinterpret_cast<const char*>(text) : "NULL";
  }
  sqlite3_finalize(stmt);
  return out;
}

void TestWorkspace::lock() {
  std::lock_guard lock(state_.session_mutex);
  if (state_.session) {
    drop_session(*state_.session);
    state_.session.reset();
  }
}

void TestWorkspace::reopen() {
  Status opened = try_reopen();
  // ASSERT_TRUE returns from this function only, so the calling test goes on after a failed
  // reopen.
  ASSERT_TRUE(opened) << opened.error().debug();
}

Status TestWorkspace::try_reopen() {
  // Hands over a copy, so key_ stays available for later reopens and raw connections.
  return open_workspace(state_, account_id_, key_.clone());
}

std::pair<bool, std::string> TestWorkspace::run(std::string_view command, Json args) {
  const CommandSpec* spec = find_command(command);
  if (!spec) {
    ADD_FAILURE() << "no command " << command;
    return {false, {}};
  }
  // The command is looked up first, so an unknown name fails the same way in both modes.
  if (args_as_text_) return run_text(command, to_compact(args));
  return run_command(*spec, state_, std::move(args));
}

std::pair<bool, std::string> TestWorkspace::run_text(std::string_view command,
                                                     std::string args_text) {
  const CommandSpec* spec = find_command(command);
  if (!spec) {
    ADD_FAILURE() << "no command " << command;
    return {false, {}};
  }
  return run_command(*spec, state_, std::make_unique<ArgsString>(std::move(args_text)));
}

Json TestWorkspace::ok(std::string_view command, Json args) {
  auto [ok, text] = run(command, std::move(args));
  EXPECT_TRUE(ok) << command << " failed: " << text;
  if (!ok) return Json();
  return Json::parse(text);
}

std::string TestWorkspace::err(std::string_view command, Json args) {
  auto [ok, text] = run(command, std::move(args));
  EXPECT_FALSE(ok) << command << " succeeded: " << text;
  if (ok) return {};
  // A failed command's answer is a JSON string, unwrapped here to its text.
  return Json::parse(text).get<std::string>();
}

}  // namespace tov::test
