/*
 * Tests the per-account login history: read_login_event parses single stored lines,
 * append_login_event adds lines to logins.jsonl in an account directory, and the login_history
 * command lists them through the command table. The fixture opens a session on one account, and
 * dir_ names that account's directory. history() runs the command the way the dispatcher would.
 * Cases either write the file by hand or append through the real function, then check the
 * listing's order, contents, trimming and the file's permissions. Wall-clock readings taken around
 * the appends bound the stored times.
 */
#include "workspace/login_history.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "commands/dispatcher.h"
#include "lib/clock.h"
#include "lib/text.h"
#include "support/open_session.h"
#include "support/temp_dir.h"

namespace tov {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes. A file that can't be opened gives an empty string, because
// the stream yields no characters.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Binary mode writes the text unchanged, so CRLF line endings and a missing final line feed reach
// the file exactly as given. Any existing file is truncated first.
void write_file(const fs::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}

// The wall clock read apart from the program's own, in Unix epoch milliseconds.
std::uint64_t epoch_millis() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// A state with a session open on `dir_`.
class LoginHistoryTest : public ::testing::Test {
 protected:
  // tmp_ is declared before state_, so it is constructed first and its path is ready here.
  // install_plain_session opens the session the cases need, on the same account id that dir_
  // names.
  LoginHistoryTest() : state_(tmp_.path()) {
    test::install_plain_session(state_, "00000000000000ab");
  }

  // Runs login_history with an empty argument object. first is whether the command succeeded, and
  // second is the JSON text of the list or of the error.
  std::pair<bool, std::string> history() {
    return run_command(*find_command("login_history"), state_, Json::object());
  }

  test::TempDir tmp_;
  AppState state_;
  // Initialised after tmp_ and from the same id as the session, so it is that account's directory.
  fs::path dir_ = tmp_.path() / "accounts" / "00000000000000ab";
};

// Each line is parsed on its own. An accepted line must come back as exactly the compact object
// shown: at comes before event whatever order the line used, and unknown members are dropped. at
// must be a non-negative integer that fits 64 bits, so 18446744073709551615 is kept and one more
// is refused. The two-element array form [at, event] is also accepted. Duplicate at or event
// members, trailing text and wrong types are all refused.
TEST(ReadLoginEvent, AcceptsTheStoredFormsAndSkipsTheRest) {
  struct Case {
    const char* line;
    const char* read;  // compact entry, or nullptr when the line is skipped
  } cases[] = {
      {R"({"at":1,"event":"login"})", R"({"at":1,"event":"login"})"},
      {R"({"event":"login","at":1})", R"({"at":1,"event":"login"})"},
      {R"(  {"at":5,"event":"x","who":[1,{}]}  )", R"({"at":5,"event":"x"})"},
      {R"([7,"locked"])", R"({"at":7,"event":"locked"})"},
      {R"({"at":18446744073709551615,"event":"a"})", R"({"at":18446744073709551615,"event":"a"})"},
      {R"({"at":1,"event":"any text \u00e9"})", R"({"at":1,"event":"any text é"})"},
      {"", nullptr},
      {"{", nullptr},
      {R"({"at":-1,"event":"login"})", nullptr},
      {R"({"at":1.5,"event":"login"})", nullptr},
      {R"({"at":1e3,"event":"login"})", nullptr},
      {R"({"at":18446744073709551616,"event":"a"})", nullptr},
      {R"({"at":"1","event":"login"})", nullptr},
      {R"({"at":1})", nullptr},
      {R"({"event":"login"})", nullptr},
      {R"({"at":1,"event":3})", nullptr},
      {R"({"at":1,"event":null})", nullptr},
      {R"({"at":1,"at":2,"event":"login"})", nullptr},
      // Only its own members count: what it ignores may repeat, inside and out.
      {R"({"at":1,"event":"x","who":{"at":1,"at":2},"who":3})", R"({"at":1,"event":"x"})"},
      {R"({"at":1,"event":"a","event":"b"})", nullptr},
      {R"({"at":1,"event":"login"} x)", nullptr},
      {R"([7])", nullptr},
      {R"([7,"locked",1])", nullptr},
      {R"(["locked",7])", nullptr},
      {R"("login")", nullptr},
  };
  for (const Case& c : cases) {
    // Adds the input line to any failure message, so the failing row can be told apart.
    SCOPED_TRACE(c.line);
    std::optional<Json> entry = read_login_event(c.line);
    if (!c.read) {
      EXPECT_FALSE(entry);
    } else {
      // ASSERT ends this case before an empty optional would be dereferenced.
      ASSERT_TRUE(entry);
      EXPECT_EQ(to_compact(*entry), c.read);
    }
  }
}

TEST_F(LoginHistoryTest, EveryEventWordIsStoredAndListedNewestFirst) {
  const std::string_view words[] = {
      login_event::kCreated,     login_event::kLogin,          login_event::kFailed,
      login_event::kLocked,      login_event::kAutoLocked,     login_event::kLockedWindows,
      login_event::kLockedSleep, login_event::kRestored,       login_event::kPasswordChanged,
      login_event::kRecovered,   login_event::kRecoveryFailed, login_event::kDeleteFailed,
  };
  // These two readings bracket every append, so each stored at must lie between them. That shows
  // the times are wall-clock epoch milliseconds.
  const std::uint64_t before = epoch_millis();
  for (std::string_view w : words) append_login_event(dir_, w);
  const std::uint64_t after = epoch_millis();

  // The file itself: one compact {at, event} line each, in append order.
  const std::string file = read_file(dir_ / "logins.jsonl");
  // The file must hold one line per event, in append order, each starting with at and ending with
  // the event word. The stored numbers are checked through the listing below.
  std::vector<std::string_view> lines = split_lines(file);
  ASSERT_EQ(lines.size(), std::size(words));
  for (std::size_t i = 0; i < std::size(words); ++i) {
    const std::string suffix = R"(,"event":")" + std::string(words[i]) + "\"}";
    EXPECT_TRUE(lines[i].starts_with(R"({"at":)")) << lines[i];
    EXPECT_TRUE(lines[i].ends_with(suffix)) << lines[i];
  }

  auto [ok, text] = history();
  ASSERT_TRUE(ok) << text;
  Json list = Json::parse(text);
  ASSERT_EQ(list.size(), std::size(words));
  for (std::size_t i = 0; i < std::size(words); ++i) {
    // The listing is newest first, so append index i sits at size - 1 - i. With 12 words, the
    // first word appended is list[11].
    const Json& e = list[std::size(words) - 1 - i];
    EXPECT_EQ(e["event"], words[i]);
    EXPECT_GE(e["at"].get<std::uint64_t>(), before);
    EXPECT_LE(e["at"].get<std::uint64_t>(), after);
  }
  // Masking with perms::all keeps only the permission bits. The file must be readable and writable
  // by its owner alone.
  EXPECT_EQ(fs::status(dir_ / "logins.jsonl").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// Order comes from the file, not from at: times 30, 10, 20 list as 20, 10, 30. Lines that don't
// parse are dropped, CRLF endings and a last line without a line feed still count, and one invalid
// UTF-8 byte empties the whole listing.
TEST_F(LoginHistoryTest, ListsFileOrderReversedAndSkipsBrokenLines) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: no file
    const char* listed;
  } cases[] = {
      {"no history yet", nullptr, "[]"},
      {"empty file", "", "[]"},
      {"reversed, not sorted by time",
       "{\"at\":30,\"event\":\"created\"}\n{\"at\":10,\"event\":\"login\"}\n"
       "{\"at\":20,\"event\":\"locked\"}\n",
       R"([{"at":20,"event":"locked"},{"at":10,"event":"login"},{"at":30,"event":"created"}])"},
      {"last line without line feed, CRLF line",
       "{\"at\":1,\"event\":\"created\"}\r\n[2,\"login\"]",
       R"([{"at":2,"event":"login"},{"at":1,"event":"created"}])"},
      {"broken lines dropped",
       "{\"at\":1,\"event\":\"created\"}\n\n{\"at\":1,\"ev\n{\"at\":-3,\"event\":\"x\"}\n"
       "{\"at\":2,\"event\":\"login\"}\n",
       R"([{"at":2,"event":"login"},{"at":1,"event":"created"}])"},
      {"not UTF-8 as a whole", "{\"at\":1,\"event\":\"created\"}\n{\"at\":2,\"event\":\"\xff\"}\n",
       "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no file. A null file member means none is written.
    fs::remove(dir_ / "logins.jsonl");
    if (c.file) write_file(dir_ / "logins.jsonl", c.file);
    auto [ok, text] = history();
    ASSERT_TRUE(ok) << text;
    EXPECT_EQ(text, c.listed);
  }
}

// A last line without a line feed must not have the appended event glued onto it. Both entries
// must survive, with the new one listed first.
TEST_F(LoginHistoryTest, AnEventAfterALastLineWithoutLineFeedKeepsBoth) {
  write_file(dir_ / "logins.jsonl", "{\"at\":1,\"event\":\"created\"}");
  append_login_event(dir_, login_event::kLogin);
  auto [ok, text] = history();
  ASSERT_TRUE(ok) << text;
  Json list = Json::parse(text);
  ASSERT_EQ(list.size(), 2u) << text;
  EXPECT_EQ(list[0]["event"], "login");
  EXPECT_EQ(list[1], Json::parse(R"({"at":1,"event":"created"})"));
}

TEST_F(LoginHistoryTest, RefusedWhileLocked) {
  append_login_event(dir_, login_event::kLogin);
  // Resetting the session makes the app locked, so the command refuses even though a history file
  // exists.
  state_.session.reset();
  auto [ok, text] = history();
  EXPECT_FALSE(ok);
  EXPECT_EQ(text, R"("The app is locked. Log in again.")");
}

TEST_F(LoginHistoryTest, TrimsToTheLast1000OnceMoreThan1100) {
  const fs::path file = dir_ / "logins.jsonl";
  auto line_count = [&] { return split_lines(read_file(file)).size(); };
  for (int i = 0; i < 1100; ++i) append_login_event(dir_, "e" + std::to_string(i));
  EXPECT_EQ(line_count(), 1100u);

  append_login_event(dir_, "e1100");
  EXPECT_EQ(line_count(), 1000u);
  append_login_event(dir_, "e1101");
  EXPECT_EQ(line_count(), 1001u);

  auto [ok, text] = history();
  ASSERT_TRUE(ok);
  Json list = Json::parse(text);
  ASSERT_EQ(list.size(), 1001u);
  EXPECT_EQ(list.front()["event"], "e1101");
  EXPECT_EQ(list.back()["event"], "e101");  // e0..e100 were cut
}

// A missing directory is neither created nor reported: append_login_event returns normally and
// leaves no path behind.
TEST(AppendLoginEvent, NeverFailsTowardItsCaller) {
  test::TempDir tmp;
  append_login_event(tmp / "no-such-directory", login_event::kLogin);  // swallowed
  EXPECT_FALSE(fs::exists(tmp / "no-such-directory"));
}

}  // namespace
}  // namespace tov
