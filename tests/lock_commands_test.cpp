/*
 * Runs the lock command through the command table with a session opened in a temporary data
 * directory. With a session, lock closes the database file, clears state.session, appends one line
 * to the account's logins.jsonl with event "locked" or "auto_locked", and answers "null". With
 * nothing open it answers "null" and creates nothing. An auto that isn't a boolean is refused
 * before anything closes.
 */
#include "commands/lock_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/open_session.h"
#include "support/temp_dir.h"
#include "workspace/session.h"

namespace tov {
namespace {

namespace fs = std::filesystem;

constexpr const char* kId = "0123456789abcdef";

// A missing file reads as an empty string.
std::string history_file(const AppState& state) {
  std::ifstream in(state.data_dir / "accounts" / kId / "logins.jsonl", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Going through run_command means argument checking and the reply text are the ones the app
// returns.
std::pair<bool, std::string> call_lock(AppState& state, Json args) {
  return run_command(*find_command("lock"), state, std::move(args));
}

// A missing or null auto counts as false.
TEST(Lock, WritesTheReasonAndEndsTheSession) {
  struct Case {
    const char* args;
    const char* event;
  } cases[] = {
      {R"({})", "locked"},
      {R"({"auto":null})", "locked"},
      {R"({"auto":false})", "locked"},
      {R"({"auto":true})", "auto_locked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    test::TempDir tmp;
    AppState state(tmp.path());
    test::install_plain_session(state, kId);
    const fs::path db_file = state.session->dir / "tovarelle.db";
    ASSERT_TRUE(test::process_has_open(db_file));

    auto [ok, text] = call_lock(state, Json::parse(c.args));
    ASSERT_TRUE(ok) << text;
    EXPECT_EQ(text, "null");
    EXPECT_FALSE(state.session);
    EXPECT_FALSE(test::process_has_open(db_file));  // the connection is closed
    const std::string history = history_file(state);
    EXPECT_TRUE(history.ends_with(std::string(R"(,"event":")") + c.event + "\"}\n")) << history;
    // A single newline means lock wrote one record.
    EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), 1);

    // Once locked, session_dir refuses with the message the user sees.
    auto dir = session_dir(state);
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error().display(), "The app is locked. Log in again.");
  }
}

TEST(Lock, WithNothingOpenAnswersNullAndWritesNothing) {
  test::TempDir tmp;
  AppState state(tmp.path());
  auto [ok, text] = call_lock(state, Json::parse(R"({"auto":true})"));
  EXPECT_TRUE(ok);
  EXPECT_EQ(text, "null");
  // An empty directory means not even the accounts folder was made.
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(Lock, RefusesAnAutoThatIsNotABoolean) {
  test::TempDir tmp;
  AppState state(tmp.path());
  test::install_plain_session(state, kId);
  auto [ok, text] = call_lock(state, Json::parse(R"({"auto":"yes"})"));
  EXPECT_FALSE(ok);
  EXPECT_TRUE(text.starts_with(R"("invalid args `auto` for command `lock`: )")) << text;
  EXPECT_TRUE(state.session);  // nothing locked by a refused call
}

}  // namespace
}  // namespace tov
