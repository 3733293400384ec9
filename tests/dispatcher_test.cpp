/*
 * Tests the command table and the Dispatcher that runs commands on worker threads. Most tests use
 * an AppState with no session, so every command that needs a workspace should answer with the
 * locked message, and the tests check that this message never reaches the error log. Dispatcher
 * tests send calls through invoke with an Answers collector and call wait_idle before reading the
 * replies. A name that is not in the table makes invoke return false and gets no reply. The last
 * tests cover data_location with a session set and the way error_to_ui turns each error kind into
 * text and log lines.
 */
#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "workspace/app_state.h"
#include "workspace/backup_file.h"
#include "workspace/vault.h"

#include <fstream>
#include "lib/error_log.h"
#include "support/temp_dir.h"
#include "support/test_data_dir.h"

namespace tov {
namespace {

// Commands that work without an open workspace.
const std::set<std::string> kNoSessionNeeded = {
    "app_status", "create_account", "login", "recover_account", "lock", "log_ui_error"};

// Well-formed arguments for every command that needs a workspace, so that the locked check
// (which comes after the arguments are read) is what answers.
const std::map<std::string, const char*> kValidArgs = {
    {"change_password", R"({"currentPassword":"old-Pass-1234","newPassword":"new-Pass-5678"})"},
    {"set_organisation", R"({"organisation":"Acme"})"},
    {"delete_workspace", R"({"password":"pw-123456789","confirmName":"Acme"})"},
    {"login_history", "{}"},
    {"export_backup", R"({"path":"/nonexistent/x.tovarellebackup"})"},
    {"import_backup", R"({"path":"/nonexistent/x.tovarellebackup"})"},
    {"error_log", "{}"},
    {"clear_error_log", "{}"},
    {"data_location", "{}"},
    {"get_fields", R"({"includeArchived":false})"},
    {"complete_setup", R"({"fields":[]})"},
    {"add_field",
     R"({"field":{"label":"Name","kind":"text","required":false,"showInList":true,"options":[]}})"},
    {"update_field",
     R"({"id":1,"field":{"label":"Name","kind":"text","required":false,"showInList":true,"options":[]}})"},
    {"set_field_archived", R"({"id":1,"archived":true})"},
    {"reorder_fields", R"({"ids":[1]})"},
    {"list_clients", "{}"},
    {"save_client", R"({"id":null,"values":{}})"},
    {"delete_clients", R"({"ids":[1]})"},
    {"import_clients",
     R"({"rows":[{"line":2,"values":{"f1":"Ann"},"lastVisit":"2024-03-05","nextVisit":null},[3,{}]]})"},
    {"list_visits", R"({"clientId":1})"},
    {"add_visit", R"({"clientId":1,"at":"2024-03-05"})"},
    {"plan_visit", R"({"clientId":1,"at":"2024-03-05"})"},
    {"update_visit", R"({"id":1,"at":"2024-03-05"})"},
    {"delete_visit", R"({"id":1})"},
    {"complete_visit", R"({"clientId":1,"at":"2024-03-05"})"},
    {"get_settings", "{}"},
    {"set_auto_lock_minutes", R"({"minutes":15})"},
    {"set_visit_periods", R"({"periods":[{"amount":1,"unit":"years"}]})"},
};

// Writes a backup file that passes the checks import_backup makes before it looks for a workspace,
// so that command also reaches the locked answer. The TempDir lives in a function-local static on
// the heap, so the directory outlives each call, and every call rewrites the same path.
std::filesystem::path valid_backup() {
  static test::TempDir* dir = new test::TempDir;
  const auto path = *dir / "sample.tovarellebackup";
  Vault vault;
  vault.username = "anna";
  vault.password = {std::string(32, 'a'), std::string(48, 'b'), std::string(96, 'c')};
  vault.recovery = vault.password;
  // A database part of whole pages: what the restore can check before it needs a workspace.
  std::ofstream(path, std::ios::binary)
      << encode_backup(vault_to_text(vault), std::string(4096, 'd'));
  return path;
}

// Walks every entry of command_table() except those in kNoSessionNeeded. A command with no entry
// in kValidArgs fails the ASSERT, so adding a command to the table means adding sample arguments
// here too.
TEST(CommandTable, EveryCommandThatNeedsAWorkspaceAnswersLockedWithoutOne) {
  test::test_data_dir();
  test::remove_error_log();
  AppState state(test::test_data_dir());
  for (const CommandSpec& command : command_table()) {
    std::string name(command.name);
    if (kNoSessionNeeded.contains(name)) continue;
    auto args = kValidArgs.find(name);
    ASSERT_NE(args, kValidArgs.end()) << "no sample arguments for " << name;
    Json parsed = Json::parse(args->second);
    // A restore checks the whole file before it looks for a workspace.
    if (name == "import_backup") parsed["path"] = valid_backup().string();
    // run_command runs in the calling thread and returns the ok flag and the answer text. The text
    // is JSON, which is why the expected message keeps its quotes.
    auto [ok, text] = run_command(command, state, std::move(parsed));
    EXPECT_FALSE(ok) << name;
    EXPECT_EQ(text, R"("The app is locked. Log in again.")") << name;
  }
  // Each of the commands above failed, so this shows the locked failure is kept out of the log.
  EXPECT_EQ(test::error_log_lines(), 0u) << "the locked message is never logged";
}

// Names must be 4 to 21 bytes inclusive. For example, "lock" has 4 bytes and
// "set_auto_lock_minutes" has 21, so both sit exactly on a bound.
TEST(CommandTable, NamesAreUniqueAndOfTheAllowedLength) {
  std::set<std::string_view> seen;
  for (const CommandSpec& c : command_table()) {
    EXPECT_TRUE(seen.insert(c.name).second) << c.name;
    EXPECT_GE(c.name.size(), 4u) << c.name;
    EXPECT_LE(c.name.size(), 21u) << c.name;
  }
}

TEST(FindCommand, MatchesByteForByte) {
  struct Case {
    const char* name;
    bool found;
  } cases[] = {
      {"error_log", true},   {"Error_log", false}, {"ERROR_LOG", false}, {" error_log", false},
      {"error_log ", false}, {"error_lo", false},  {"", false},          {"error_log\n", false},
  };
  // find_command matches only the exact bytes. A change of case, a space on either side, a prefix,
  // the empty string or a trailing newline all return nullptr.
  for (const Case& c : cases) EXPECT_EQ(find_command(c.name) != nullptr, c.found) << c.name;
}

// Collects answers from worker threads.
struct Answers {
  // Guards got, since replies arrive from several worker threads at once.
  std::mutex mutex;
  // Notified on every reply. The tests here rely on wait_idle instead of waiting on it.
  std::condition_variable cv;
  std::vector<std::pair<bool, std::string>> got;

  // The returned callback captures this, so it must not run after the Answers is gone. Each test
  // calls wait_idle before its Answers goes out of scope.
  ReplyFn reply() {
    return [this](bool ok, std::string text) {
      std::lock_guard lock(mutex);
      got.emplace_back(ok, std::move(text));
      cv.notify_all();
    };
  }
};

TEST(Dispatcher, UnknownNamesAreNotHandledAndNeverAnswered) {
  AppState state(test::test_data_dir());
  Dispatcher dispatcher(state, 2);
  Answers answers;
  // "Login" differs from the "login" command only in case, which is enough for invoke to refuse
  // it.
  EXPECT_FALSE(dispatcher.invoke("Login", Json::object(), answers.reply()));
  EXPECT_FALSE(dispatcher.invoke("no_such_command", Json::object(), answers.reply()));
  dispatcher.wait_idle();
  // A refused call never gets a reply, not even the not-found text.
  EXPECT_TRUE(answers.got.empty());
  EXPECT_EQ(not_found_text("Login"), "Command Login not found");
}

// Sends 51 calls to 4 workers and expects exactly 51 replies. The 50 data_location calls need a
// workspace, so they answer locked. log_ui_error runs without a session but is missing its
// message, so it fails on its arguments.
TEST(Dispatcher, RunsCommandsOnWorkersAndAnswersEachOnce) {
  test::remove_error_log();
  AppState state(test::test_data_dir());
  Dispatcher dispatcher(state, 4);
  Answers answers;
  constexpr int kCalls = 50;
  for (int i = 0; i < kCalls; ++i)
    ASSERT_TRUE(dispatcher.invoke("data_location", Json::object(), answers.reply()));
  // An empty object leaves out the required message key.
  ASSERT_TRUE(dispatcher.invoke("log_ui_error", Json::object(), answers.reply()));
  dispatcher.wait_idle();
  ASSERT_EQ(answers.got.size(), kCalls + 1u);
  int locked = 0, invalid = 0;
  for (auto& [ok, text] : answers.got) {
    EXPECT_FALSE(ok);
    if (text == R"("The app is locked. Log in again.")") ++locked;
    // The first bad argument stops the command before its body runs.
    if (text ==
        "\"invalid args `message` for command `log_ui_error`: command log_ui_error "
        "missing required key message\"")
      ++invalid;
  }
  EXPECT_EQ(locked, kCalls);
  EXPECT_EQ(invalid, 1);
  EXPECT_EQ(test::error_log_lines(), 0u);
}

// The window's calls come as text, read by the worker that runs the call; text that holds
// no object is answered as it is, not logged.
TEST(Dispatcher, ReadsArgumentsTextOnTheWorkerAndAnswersItsFaultAsItIs) {
  // Recorded logs the calling thread each time text() is called. This shows the argument text is
  // read on a worker and never on the thread that called invoke.
  test::remove_error_log();
  AppState state(test::test_data_dir());
  Dispatcher dispatcher(state, 2);
  Answers answers;
  const auto caller = std::this_thread::get_id();
  std::mutex mutex;
  std::vector<std::thread::id> read_on;
  class Recorded final : public ArgsText {
   public:
    Recorded(std::string text, std::function<void()> on_read)
        : text_(std::move(text)), on_read_(std::move(on_read)) {}
    std::string_view text() const override {
      on_read_();
      return text_;
    }

   private:
    std::string text_;
    std::function<void()> on_read_;
  };
  // Each ArgsText built here appends to read_on under the local mutex, because the reads happen on
  // different workers.
  const auto text = [&](std::string args) {
    return std::make_unique<Recorded>(std::move(args), [&] {
      std::lock_guard lock(mutex);
      read_on.push_back(std::this_thread::get_id());
    });
  };
  // Traced to the expected set: "{}" parses and reaches the locked check. "[1]" is JSON but not an
  // object. A cut object, empty text and two objects in a row all fail to parse as JSON.
  for (const char* args : {"{}", R"({"a":)", "[1]", "", "{} {}"})
    ASSERT_TRUE(dispatcher.invoke("data_location", text(args), answers.reply()));
  // This is cut JSON sent to a different command, so it gets the same not-valid-JSON answer.
  ASSERT_TRUE(dispatcher.invoke("import_clients", text(R"({"rows":[)"), answers.reply()));
  // An unknown name is refused before anything is read.
  EXPECT_FALSE(dispatcher.invoke("Data_location", text("{}"), answers.reply()));
  dispatcher.wait_idle();

  // Six calls were accepted, so six reads are expected. The refused Data_location call was never
  // read.
  ASSERT_EQ(read_on.size(), 6u);
  for (const auto& id : read_on) EXPECT_NE(id, caller);
  const std::string not_json = R"("The call's arguments are not valid JSON.")";
  // The order of replies depends on which worker finishes first, so the replies are compared as a
  // multiset.
  std::multiset<std::pair<bool, std::string>> got(answers.got.begin(), answers.got.end());
  EXPECT_EQ(got, (std::multiset<std::pair<bool, std::string>>{
                     {false, R"("The app is locked. Log in again.")"},
                     {false, not_json},
                     {false, R"("The arguments must be an object.")"},
                     {false, not_json},
                     {false, not_json},
                     {false, not_json}}));
  EXPECT_EQ(test::error_log_lines(), 0u);
}

TEST(DataLocation, AnswersBothDirectoriesWhileUnlocked) {
  test::TempDir dir;
  AppState state(dir.path());
  // With a session set the lock check passes. Only the id and workspace directory are filled in.
  state.session.emplace(Session{"0123456789abcdef", dir / "accounts/0123456789abcdef", {}, {}});
  auto [ok, text] = run_command(*find_command("data_location"), state, Json::object());
  ASSERT_TRUE(ok) << text;
  EXPECT_EQ(text, to_compact(Json{{"dataDir", dir.path().string()},
                                  {"workspaceDir", (dir / "accounts/0123456789abcdef").string()}}));
}

// A user_error's text passes through unchanged and is not logged. The db, io and json kinds each
// gain a prefix and write one backend log line.
TEST(ErrorToUi, LogsEverythingButUserMessages) {
  test::remove_error_log();
  EXPECT_EQ(error_to_ui(user_error("That client no longer exists.")),
            "That client no longer exists.");
  EXPECT_EQ(test::error_log_lines(), 0u);
  EXPECT_EQ(error_to_ui(db_error("disk I/O error")), "Database error: disk I/O error");
  EXPECT_EQ(error_to_ui(io_error("Permission denied")), "File error: Permission denied");
  EXPECT_EQ(error_to_ui(json_error("bad")), "Data error: bad");
  ASSERT_EQ(test::error_log_lines(), 3u);
  auto text = read_utf8_file(test::test_data_dir() / "errors.jsonl");
  ASSERT_TRUE(text);
  Json first = Json::parse(text->substr(0, text->find('\n')));
  EXPECT_EQ(first["source"], "backend");
  EXPECT_EQ(first["message"], "Database error: disk I/O error");
  // An entry built by error_to_ui has no detail key at all, not even a null one.
  EXPECT_FALSE(first.contains("detail"));
}

}  // namespace
}  // namespace tov
