// The pipe runner end to end: the real start-up, dispatcher and worker pool.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

#include "support/pipe_runner.h"
#include "support/temp_dir.h"

namespace tov {
namespace {

// Seven input lines give six answers, because the empty line gets none. Each answer carries its
// request's id, and the line that isn't JSON gets a null id. Command names must match exactly, so
// Login is unknown, and argument errors name the key and the expected type. End of input ends the
// process with code 0.
TEST(PipeRunner, AnswersEveryRequestByIdAndExitsCleanlyAtEndOfInput) {
  test::TempDir xdg;
  auto run = test::run_pipe(
      xdg.path(), {
                      R"({"id":1,"cmd":"log_ui_error","args":{"message":"boom"}})",
                      R"({"id":"two","cmd":"error_log","args":{}})",
                      R"({"id":3,"cmd":"Login","args":{}})",
                      R"(not json)",
                      R"({"id":4,"cmd":"log_ui_error","args":{"message":"x","detail":5}})",
                      R"({"id":5,"cmd":"log_ui_error"})",
                      "",
                  });
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.lines.size(), 6u);
  EXPECT_EQ(run.answer(1), Json::parse(R"({"id":1,"ok":null})"));
  EXPECT_EQ(run.answer("two"),
            Json::parse(R"({"id":"two","err":"The app is locked. Log in again."})"));
  EXPECT_EQ(run.answer(3), Json::parse(R"({"id":3,"err":"Command Login not found"})"));
  // answer(nullptr) finds the answer with a null id, which belongs to the line that isn't JSON.
  EXPECT_EQ(run.answer(nullptr)["err"].is_string(), true);
  EXPECT_EQ(run.answer(4)["err"],
            "invalid args `detail` for command `log_ui_error`: invalid type: integer `5`, "
            "expected a string");
  EXPECT_EQ(run.answer(5)["err"],
            "invalid args `message` for command `log_ui_error`: command log_ui_error missing "
            "required key message");
  // log_ui_error has written an errors.jsonl file in the data directory.
  EXPECT_TRUE(std::filesystem::exists(xdg / "com.tovarelle.desktop/errors.jsonl"));
}

// A line that is no request says why, in the window's words; the id comes back as the
// request wrote it, whatever its number.
TEST(PipeRunner, SaysWhyALineIsNoRequestAndEchoesTheIdAsWritten) {
  test::TempDir xdg;
  // Nesting 513 levels deep, which the runner must reject as not valid JSON while still reading
  // and echoing the id.
  const std::string deep = std::string(513, '[') + std::string(513, ']');
  auto run = test::run_pipe(
      xdg.path(), {
                      "not json",
                      "[1,2]",
                      R"("lock")",
                      R"({"id":1,"cmd":"lock","args":{"x":)" + deep + "}}",
                      R"({"id":2,"cmd":"lock","args":{"n":1e400}})",
                      R"({"id":3,"cmd":"lock","args":{}} {})",
                      std::string(R"({"id":4,"cmd":"lock","args":{}})") + '\0' + " not JSON ]]]",
                      R"({"id":12345678901234567890123,"cmd":"lock","args":{}})",
                      R"({"id":-1.50E+2,"cmd":"Nope"})",
                      R"({"id":12345678901234567890123,"cmd":"lock","args":[)",
                      R"({"id":"\u00e9\"","cmd":"lock"})",
                      R"({"id":18446744073709551615,"cmd":"lock"})",
                  });
  EXPECT_EQ(run.exit_code, 0);
  // Answers may arrive in any order from the worker pool, so both lists are sorted before they are
  // compared.
  std::vector<std::string> answers = run.texts;
  std::sort(answers.begin(), answers.end());
  // Ids come back in their original spelling, so -1.50E+2 and the 23-digit integer are unchanged.
  // A line that fails to parse still echoes any id that could be read, and otherwise gets null.
  // Text after the object, even past a NUL, makes the whole line invalid.
  std::vector<std::string> expected = {
      R"({"id":null,"err":"malformed request: not valid JSON"})",
      R"({"id":null,"err":"malformed request: must be an object"})",
      R"({"id":null,"err":"malformed request: must be an object"})",
      R"({"id":1,"err":"malformed request: not valid JSON"})",
      R"({"id":2,"err":"malformed request: not valid JSON"})",
      R"({"id":3,"err":"malformed request: not valid JSON"})",
      R"({"id":4,"err":"malformed request: not valid JSON"})",
      R"({"id":12345678901234567890123,"ok":null})",
      R"({"id":-1.50E+2,"err":"Command Nope not found"})",
      R"({"id":12345678901234567890123,"err":"malformed request: not valid JSON"})",
      "{\"id\":\"\u00e9\\\"\",\"ok\":null}",
      R"({"id":18446744073709551615,"ok":null})",
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(answers, expected);
}

// A vault.json left directly in the data directory is moved at start-up, leaving exactly one
// account directory under accounts.
TEST(PipeRunner, MovesTheOldLayoutAtStart) {
  test::TempDir xdg;
  std::filesystem::create_directories(xdg / "com.tovarelle.desktop");
  std::FILE* f = std::fopen((xdg / "com.tovarelle.desktop/vault.json").c_str(), "w");
  std::fputs("{}", f);
  std::fclose(f);
  auto run = test::run_pipe(xdg.path(), {});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists(xdg / "com.tovarelle.desktop/vault.json"));
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(xdg / "com.tovarelle.desktop/accounts"),
                    std::filesystem::directory_iterator()),
      1);
}

// WebKitGTK loads the system SQLite into the window's process. Our SQLCipher must stay
// private to the program: not exported, and not taking over the system library's calls.
TEST(SqlCipherIsolation, OurSqliteIsNotExportedAndTheSystemOneStaysItself) {
  // Looked up with RTLD_DEFAULT, so a hit would mean the program exports SQLite symbols that
  // others could bind to.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "sqlite3_libversion_number"), nullptr)
      << "SQLCipher's symbols leak into the dynamic symbol table";
  EXPECT_STREQ(sqlite3_libversion(), "3.51.3");

  // RTLD_LOCAL keeps the library's symbols out of the global scope. The test is skipped where the
  // system library is absent.
  void* system_sqlite = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!system_sqlite) GTEST_SKIP() << "no system SQLite here";
  auto version = reinterpret_cast<int (*)()>(dlsym(system_sqlite, "sqlite3_libversion_number"));
  auto source_id = reinterpret_cast<const char* (*)()>(dlsym(system_sqlite, "sqlite3_sourceid"));
  ASSERT_TRUE(version && source_id);
  // A different version and source id show the functions found are the system library's own.
  EXPECT_NE(version(), sqlite3_libversion_number());
  EXPECT_STRNE(source_id(), sqlite3_sourceid());
  dlclose(system_sqlite);

  // The shipped executables as well: no sqlite3_* in their dynamic symbol tables.
  std::string cmd = "nm -D --defined-only '" TOVARELLE_PIPE_PATH "' | grep -c ' sqlite3_'";
  std::FILE* p = popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  char buf[32] = {};
  std::fgets(buf, sizeof buf, p);
  pclose(p);
  // fgets keeps the newline, hence the expected "0\n".
  EXPECT_EQ(std::string(buf), "0\n");
}

}  // namespace
}  // namespace tov
