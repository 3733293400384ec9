// A real, open SQLCipher workspace in a temporary data directory, installed as the
// Session of its own AppState, for tests that run commands before sign-in exists.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "commands/dispatcher.h"
#include "db/database.h"
#include "lib/app_error.h"
#include "lib/json.h"
#include "lib/secret.h"
#include "support/temp_dir.h"
#include "workspace/app_state.h"

namespace tov::test {

class TestWorkspace {
 public:
  // Creates accounts/<id> under a fresh data directory and opens it with a random key.
  TestWorkspace();
  // The same, but the database file is first written by `fixture_sql` (run on a keyed,
  // empty database: an older layout, say) and only then opened as a workspace.
  // With `open` false it is left closed (for tests of a failing open: `try_reopen`).
  explicit TestWorkspace(const std::string& fixture_sql, bool open = true);

  AppState& state() { return state_; }
  const std::string& account_id() const { return account_id_; }
  const std::filesystem::path& data_dir() const { return dir_.path(); }
  std::filesystem::path workspace_dir() const;
  std::filesystem::path db_path() const;
  // A copy of the workspace's data key.
  DataKey key() const { return key_.clone(); }

  // A second keyed connection of its own to the workspace file (no schema work).
  Database raw_connection() const;

  // The open Session's connection (the test thread is the only user).
  sqlite3* db();
  // Runs SQL on the open connection; fails the test on error.
  void exec(const std::string& sql);
  // The first column of the first row of `sql` as text ("" for no row, "NULL" for NULL).
  std::string scalar(const std::string& sql);

  // Ends the Session as a lock does; `reopen` opens the workspace again.
  void lock();
  void reopen();
  // Opens the workspace again and answers the failure instead of failing the test.
  Status try_reopen();

  // Runs a command of the real command table on this state: {ok, JSON text}. The
  // arguments go as values (as the pipe hands them over) or, after `send_args_as_text`,
  // as their JSON text (as the window does).
  std::pair<bool, std::string> run(std::string_view command, Json args = Json::object());
  // Runs a command on exactly this arguments' text.
  std::pair<bool, std::string> run_text(std::string_view command, std::string args_text);
  void send_args_as_text(bool as_text) { args_as_text_ = as_text; }
  // The parsed result of a command that must succeed.
  Json ok(std::string_view command, Json args = Json::object());
  // The error text of a command that must fail.
  std::string err(std::string_view command, Json args = Json::object());

 private:
  TempDir dir_;
  AppState state_;
  std::string account_id_;
  DataKey key_;
  bool args_as_text_ = false;
};

// A call's arguments' text held in a string, as the window's body holds it.
class ArgsString final : public ArgsText {
 public:
  explicit ArgsString(std::string text) : text_(std::move(text)) {}
  std::string_view text() const override { return text_; }

 private:
  std::string text_;
};

}  // namespace tov::test
