/*
 * Tests append_jsonl, the shared writer of one JSON record per line, and the error-log commands
 * built on it. Each append test works in a fresh TempDir and checks trimming to the newest 1000
 * lines once a file passes 1100, concurrent appends, UTF-8 handling, and that links and FIFOs are
 * never written through. The ErrorLogCommand fixture gives an unlocked AppState over the shared
 * test data directory. Before each test it clears errors.jsonl and resets the UI report limiter,
 * so error_log, clear_error_log and log_ui_error start from nothing. The last tests drive the
 * thirty-per-minute limiter with chosen monotonic times and cover an unset data directory.
 */
#include "lib/error_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "commands/log_commands.h"
#include "lib/text.h"
#include "support/temp_dir.h"
#include "support/test_data_dir.h"
#include "workspace/app_state.h"

namespace tov {
namespace {

// getline splits only on '\n', so a final line without a newline still counts and a '\r' stays on
// its line.
std::vector<std::string> file_lines(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Writes in binary mode and replaces any existing content, so tests can plant exact bytes.
void write_file(const std::filesystem::path& p, std::string_view content) {
  std::ofstream(p, std::ios::binary) << content;
}

TEST(AppendJsonl, TrimsToTheLastThousandOnceMoreThanElevenHundred) {
  test::TempDir dir;
  const auto file = dir / "log.jsonl";
  for (int i = 1; i <= 1100; ++i) append_jsonl(file, Json{{"n", i}});
  EXPECT_EQ(file_lines(file).size(), 1100u) << "the 1100th line alone does not trim";

  append_jsonl(file, Json{{"n", 1101}});
  auto lines = file_lines(file);
  ASSERT_EQ(lines.size(), 1000u);
  EXPECT_EQ(lines.front(), R"({"n":102})");
  EXPECT_EQ(lines.back(), R"({"n":1101})");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(dir / "log.jsonl.tmp"));
}

// 8 threads each append 300 records, 2400 in all. The first trim happens at 1101 lines, and after
// that a trim happens every 101 appends. That leaves 1000 + (2400 - 1101) % 101 = 1000 + 87 = 1087
// lines.
TEST(AppendJsonl, ConcurrentAppendsNeverInterleaveAndKeepTheNewest) {
  test::TempDir dir;
  const auto file = dir / "log.jsonl";
  constexpr int kThreads = 8, kEach = 300, kTotal = kThreads * kEach;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) append_jsonl(file, Json{{"t", t}, {"i", i}});
    });
  for (auto& th : threads) th.join();

  // 1101 appends trim to 1000, then every 101 more trim again.
  auto lines = file_lines(file);
  EXPECT_EQ(lines.size(), 1000u + (kTotal - 1101) % 101);
  // A duplicated line would show as a smaller set.
  std::set<std::string> unique(lines.begin(), lines.end());
  EXPECT_EQ(unique.size(), lines.size());
  // Starts at -1 so the first line of each writer passes the ordering check.
  std::vector<int> last(kThreads, -1);  // a writer that finished early may be all trimmed
  for (const auto& line : lines) {
    // Json::parse throws on a partial or merged line, so any interleaving fails the test.
    Json v = Json::parse(line);  // whole lines only
    int t = v["t"], i = v["i"];
    EXPECT_GT(i, last[t]) << "each writer's lines stay in order";
    last[t] = i;
  }
}

// The file has 1200 lines, more than the trim threshold, but it cannot be read as UTF-8. The new
// entry is still added, and the file is left at 1201 lines instead of being cut to 1000.
TEST(AppendJsonl, AFileThatIsNotUtf8IsAppendedToButNeverTrimmed) {
  test::TempDir dir;
  const auto file = dir / "log.jsonl";
  std::string bad;
  for (int i = 0; i < 1200; ++i) bad += "\xff\n";
  write_file(file, bad);
  append_jsonl(file, Json{{"n", 1}});
  auto lines = file_lines(file);
  EXPECT_EQ(lines.size(), 1201u);
  EXPECT_EQ(lines.back(), R"({"n":1})");
}

// A missing final newline is added before the entry. A line cut short stays as it is and is closed
// off by that newline. Each invalid byte in a record is written as a UTF-8 replacement character.
TEST(AppendJsonl, EachEntryIsALineOfItsOwnInValidUtf8) {
  struct Case {
    const char* name;
    const char* before;  // nullptr: no file
    Json record;
    const char* after;
  } cases[] = {
      {"new file", nullptr, Json{{"n", 1}}, "{\"n\":1}\n"},
      {"after a whole line", "{\"n\":0}\n", Json{{"n", 1}}, "{\"n\":0}\n{\"n\":1}\n"},
      {"after a last line without line feed", "{\"n\":0}", Json{{"n", 1}},
       "{\"n\":0}\n{\"n\":1}\n"},
      {"after a line cut short", "{\"n\":0}\n{\"n\":", Json{{"n", 1}},
       "{\"n\":0}\n{\"n\":\n{\"n\":1}\n"},
      {"text that is not UTF-8", "", Json{{"m", "bad \xff\xfe byte"}},
       "{\"m\":\"bad \xEF\xBF\xBD\xEF\xBF\xBD byte\"}\n"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const auto file = dir / "log.jsonl";
    if (c.before) write_file(file, c.before);
    append_jsonl(file, c.record);
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.after) << c.name;
  }
}

// Reads the whole file byte for byte, so a test can check exact content and trailing newlines.
std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Both logs (the error log and each login history) go through append_jsonl: a link put
// at the log or at its trim's temporary name must never carry an entry to its target.
TEST(AppendJsonl, NeverWritesThroughALink) {
  // The target's text must stay unchanged in every case. Only the link or special file sits at the
  // log's path.
  const std::string kTarget = "the target's own text\n";
  {
    SCOPED_TRACE("a link at the log");
    test::TempDir dir;
    const auto file = dir / "logins.jsonl";
    write_file(dir / "target", kTarget);
    std::filesystem::create_symlink(dir / "target", file);
    append_jsonl(file, Json{{"n", 1}});
    EXPECT_EQ(file_text(dir / "target"), kTarget);
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_EQ(read_utf8_file(file), std::nullopt) << "a link is not read as the log either";
  }
  {
    SCOPED_TRACE("a link at the trim's temporary file");
    test::TempDir dir;
    const auto file = dir / "logins.jsonl";
    write_file(dir / "target", kTarget);
    // A link planted at the name the trim uses for its temporary file.
    std::filesystem::create_symlink(dir / "target", dir / "logins.jsonl.tmp");
    // The 1101st append is the one that triggers the trim.
    for (int i = 1; i <= 1101; ++i) append_jsonl(file, Json{{"n", i}});
    EXPECT_EQ(file_text(dir / "target"), kTarget);
    const auto lines = file_lines(file);
    ASSERT_EQ(lines.size(), 1000u) << "the trim still happens, through a file of its own";
    EXPECT_EQ(lines.back(), R"({"n":1101})");
    // symlink_status checks the link itself, so even a dangling link would count as still
    // existing.
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::symlink_status(dir / "logins.jsonl.tmp")));
  }
  {
    SCOPED_TRACE("a FIFO at the log");
    test::TempDir dir;
    const auto file = dir / "errors.jsonl";
    // A FIFO has no writer on the other end, so opening it for a normal write could block. The
    // test expects append_jsonl to return anyway.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    append_jsonl(file, Json{{"n", 1}});  // returns: a FIFO would hold the log lock for good
    EXPECT_EQ(read_utf8_file(file), std::nullopt);
  }
}

class ErrorLogCommand : public ::testing::Test {
 protected:
  // The steps run in this order: clear the log, then reset the limiter so reports from earlier
  // tests don't count, then add a session so commands that need a workspace pass the lock check.
  ErrorLogCommand() : state_(test::test_data_dir()) {
    test::remove_error_log();
    reset_ui_report_limit_for_tests();
    state_.session.emplace(Session{"0123456789abcdef", test::test_data_dir() / "ws", {}, {}});
  }
  // The name must exist in the table, because find_command's result is dereferenced. args must be
  // valid JSON text.
  std::pair<bool, std::string> run(const char* name, const char* args = "{}") {
    return run_command(*find_command(name), state_, Json::parse(args));
  }
  std::filesystem::path log_file() const { return test::test_data_dir() / "errors.jsonl"; }

  AppState state_;
};

// The log is read line by line, and a bad line is skipped while the others are kept. These lines
// are dropped: negative or fractional at, a missing message, a duplicate key, and trailing text.
// Unknown keys such as extra are left out of the answer, and a blank line is ignored. The array
// form [at, source, message, detail] becomes B with a detail. A "\r\n" ending, surrounding spaces
// and the largest 64-bit at are all accepted. The answer runs in reverse file order (C, B, D, A),
// not in order of at, since D (6) comes after B (5).
TEST_F(ErrorLogCommand, AnswersReadableEntriesNewestFirst) {
  write_file(
      log_file(),
      R"({"at":1,"source":"backend","message":"A"})"
      "\n"
      R"({"at":-1,"source":"ui","message":"negative at"})"
      "\n"
      R"({"at":1.5,"source":"ui","message":"fractional at"})"
      "\n"
      R"({"at":2,"source":"ui"})"
      "\n"
      R"({"at":3,"source":"ui","message":"twice","message":"again"})"
      "\n"
      R"({"at":4,"source":"ui","message":"trailing"} x)"
      "\n"
      R"({"at":6,"source":"ui","message":"D","extra":{"message":1,"message":2}})"
      "\n"
      "\n"
      R"([5,"ui","B","stack"])"
      "\r\n"
      R"(  {"message":"C","extra":true,"detail":null,"source":"ui","at":18446744073709551615}  )");
  auto [ok, text] = run("error_log");
  ASSERT_TRUE(ok) << text;
  EXPECT_EQ(text, R"([{"at":18446744073709551615,"source":"ui","message":"C"},)"
                  R"({"at":5,"source":"ui","message":"B","detail":"stack"},)"
                  R"({"at":6,"source":"ui","message":"D"},)"
                  R"({"at":1,"source":"backend","message":"A"}])");
}

TEST_F(ErrorLogCommand, AnErrorWhoseTextIsNotUtf8IsLoggedWithReplacements) {
  // A trigger's message read from a damaged database file.
  EXPECT_EQ(error_to_ui(db_error("no \xC3(")), "Database error: no \xC3(");
  auto [ok, text] = run("error_log");
  ASSERT_TRUE(ok) << text;
  Json entries = Json::parse(text);
  ASSERT_EQ(entries.size(), 1u) << text;
  EXPECT_EQ(entries[0]["message"], "Database error: no \xEF\xBF\xBD(");
}

TEST_F(ErrorLogCommand, MissingOrUndecodableFileReadsAsEmpty) {
  EXPECT_EQ(run("error_log").second, "[]");
  // One invalid byte makes the whole file undecodable, and that reads as an empty list, the same
  // as a missing file.
  write_file(log_file(), "{\"at\":1,\"source\":\"ui\",\"message\":\"\xff\"}\n");
  EXPECT_EQ(run("error_log").second, "[]");
}

TEST_F(ErrorLogCommand, ClearRemovesTheFileAndToleratesItsAbsence) {
  append_error_entry("ui", "x");
  ASSERT_TRUE(std::filesystem::exists(log_file()));
  // The answer is JSON null, both when a file is removed and when none exists.
  EXPECT_EQ(run("clear_error_log"), std::make_pair(true, std::string("null")));
  EXPECT_FALSE(std::filesystem::exists(log_file()));
  EXPECT_EQ(run("clear_error_log"), std::make_pair(true, std::string("null")));
}

// A message of 5000 'a' is cut to 4000. The newline in "two\nlines" is kept but stored escaped, so
// the entry stays on one line. The detail is 4000 four-byte scalars followed by "z"; it is cut by
// scalar count, so the 16000 bytes stay and the "z" goes. A null detail leaves the key out.
TEST_F(ErrorLogCommand, UiReportsAreCutTo4000CharactersAndKeptOnOneLine) {
  std::string long_ascii(5000, 'a');
  std::string astral;
  for (int i = 0; i < 4000; ++i) astral += "\xF0\x9F\x98\x80";  // 4 bytes each
  ASSERT_TRUE(run("log_ui_error", to_compact(Json{{"message", long_ascii}}).c_str()).first);
  ASSERT_TRUE(run("log_ui_error",
                  to_compact(Json{{"message", "two\nlines"}, {"detail", astral + "z"}}).c_str())
                  .first);
  ASSERT_TRUE(run("log_ui_error", R"({"message":"no detail","detail":null})").first);

  auto lines = file_lines(log_file());
  ASSERT_EQ(lines.size(), 3u);
  Json first = Json::parse(lines[0]);
  EXPECT_EQ(first["message"].get<std::string>(), std::string(4000, 'a'));
  EXPECT_EQ(first["source"], "ui");
  Json second = Json::parse(lines[1]);
  EXPECT_EQ(second["message"], "two\nlines");
  EXPECT_NE(lines[1].find(R"("two\nlines")"), std::string::npos);
  EXPECT_EQ(second["detail"].get<std::string>(), astral) << "4000 scalars, not bytes";
  EXPECT_FALSE(Json::parse(lines[2]).contains("detail"));
}

TEST_F(ErrorLogCommand, EntriesAreTimedInUnixEpochMillisecondsOfNow) {
  using namespace std::chrono;
  const auto epoch_millis = [] {
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
  };
  // Both ui and backend entries must be stamped between these two readings.
  const std::uint64_t before = epoch_millis();
  ASSERT_TRUE(run("log_ui_error", R"({"message":"m"})").first);
  append_error_entry("backend", "b");
  const std::uint64_t after = epoch_millis();
  auto lines = file_lines(log_file());
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) {
    const std::uint64_t at = Json::parse(line)["at"].get<std::uint64_t>();
    EXPECT_GE(at, before) << line;
    EXPECT_LE(at, after) << line;
  }
}

// All 31 calls answer ok, but the 31st report is dropped without an error.
TEST_F(ErrorLogCommand, ThirtyReportsPerMinuteAreLogged) {
  for (int i = 0; i < 31; ++i) EXPECT_TRUE(run("log_ui_error", R"({"message":"m"})").first);
  EXPECT_EQ(file_lines(log_file()).size(), 30u);
}

TEST(UiReportLimit, WindowStartsAtTheFirstAcceptedReportAndLastsSixtySeconds) {
  reset_ui_report_limit_for_tests();
  // An arbitrary start, one hour past the monotonic clock's zero.
  const auto t0 = MonotonicClock::time_point{} + std::chrono::hours(1);
  // Seconds 0 to 29 use up the 30 reports allowed in the window that starts at t0.
  for (int i = 0; i < 30; ++i) EXPECT_TRUE(ui_report_allowed(t0 + std::chrono::seconds(i)));
  EXPECT_FALSE(ui_report_allowed(t0 + std::chrono::seconds(60))) << "exactly 60 s is inside";
  // 61 s is past the window that began at t0, so a new window starts here and counts this report.
  EXPECT_TRUE(ui_report_allowed(t0 + std::chrono::seconds(61))) << "a new window";
  // 29 more in the new window bring it to 30, so the next report at 62 s is refused.
  for (int i = 0; i < 29; ++i) EXPECT_TRUE(ui_report_allowed(t0 + std::chrono::seconds(62)));
  EXPECT_FALSE(ui_report_allowed(t0 + std::chrono::seconds(62)));
}

TEST(ErrorLog, NothingIsWrittenWhileTheDataDirectoryIsUnset) {
  // This process never sets DATA_DIR: the entry is dropped, and nothing fails.
  if (data_dir()) GTEST_SKIP() << "DATA_DIR already set in this process";
  // Returns quietly when no data directory is set, and the call does not set one.
  append_error_entry("backend", "dropped");
  EXPECT_FALSE(data_dir());
}

}  // namespace
}  // namespace tov
