/*
 * Drives LockWatcher through a WatcherEnv whose clock, sleep, desktop check and event sink belong
 * to the test. lock_reason compares the previous and current clock readings and the desktop state
 * to pick a reason. Each poll then sleeps, reads the clock and asks for a reason; with a session
 * open, a reason ends the session, writes one history line and emits "session-locked". Without a
 * session, a reason changes nothing.
 */
#include "workspace/lock_watcher.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/open_session.h"
#include "support/temp_dir.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using Clock = std::chrono::system_clock;

constexpr const char* kId = "00000000000000c1";

// A watcher whose world is in the test's hands: each sleep advances the wall clock by
// `next_gap`, the workstation is locked when `desktop_locked` says so.
class LockWatcherTest : public ::testing::Test {
 protected:
  // The watcher is built last, so every callback's captured member already exists.
  LockWatcherTest()
      : state_(tmp_.path()),
        watcher_(state_, WatcherEnv{
                             .wall_clock = [this] { return now_; },
                             .sleep =
                                 [this](std::chrono::nanoseconds d) {
                                   // Each requested duration is kept, and the clock jumps by
                                   // next_gap_ however long the request was.
                                   slept_.push_back(d);
                                   now_ += next_gap_;
                                 },
                             .workstation_locked =
                                 [this] {
                                   // Counts desktop checks, so tests can see when the sleep rule
                                   // short-circuits the check.
                                   ++desktop_asked_;
                                   return desktop_locked_;
                                 },
                             .emit_event =
                                 [this](const std::string& name, const Json& payload) {
                                   // The page's handler may call a command at once.
                                   EXPECT_TRUE(state_.session_mutex.try_lock());
                                   state_.session_mutex.unlock();
                                   events_.push_back(name + " " + to_compact(payload));
                                 },
                         }) {}

  std::string history() {
    std::ifstream in(tmp_.path() / "accounts" / kId / "logins.jsonl", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  test::TempDir tmp_;
  AppState state_;
  // A fixed starting point, so every gap is whatever the test sets.
  Clock::time_point now_ = Clock::time_point(seconds(1'700'000'000));
  Clock::duration next_gap_ = seconds(2);
  bool desktop_locked_ = false;
  int desktop_asked_ = 0;
  std::vector<std::chrono::nanoseconds> slept_;
  std::vector<std::string> events_;
  LockWatcher watcher_;  // last: reads the clock above when made
};

// A gap strictly over 30 seconds is locked_sleep, and the desktop isn't asked. Otherwise the
// desktop decides, and a zero or negative gap is never a sleep. For example, 30 s gives no reason
// while 30 s plus 1 ns gives locked_sleep, and an 8-hour gap wins over a locked desktop.
TEST(LockReason, SleepIsMoreThan30SecondsForwardAndWinsOverTheDesktop) {
  const Clock::time_point t0(seconds(1'700'000'000));
  struct Case {
    const char* name;
    Clock::duration gap;
    bool desktop_locked;
    const char* reason;  // nullptr: none
    bool desktop_asked;
  } cases[] = {
      {"a normal poll", seconds(2), false, nullptr, true},
      {"exactly 30 seconds", seconds(30), false, nullptr, true},
      {"30 seconds and a nanosecond", seconds(30) + std::chrono::nanoseconds(1), false,
       "locked_sleep", false},
      {"31 seconds", seconds(31), false, "locked_sleep", false},
      {"slept while locked", std::chrono::hours(8), true, "locked_sleep", false},
      {"workstation locked", seconds(2), true, "locked_windows", true},
      {"exactly 30 seconds, locked", seconds(30), true, "locked_windows", true},
      {"clock set back an hour", -std::chrono::hours(1), false, nullptr, true},
      {"clock set back, locked", -std::chrono::hours(1), true, "locked_windows", true},
      {"clock stood still", seconds(0), false, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool asked = false;
    auto reason = lock_reason(t0, t0 + c.gap, [&] {
      asked = true;
      return c.desktop_locked;
    });
    // An empty string stands for no reason on both sides.
    EXPECT_EQ(reason ? std::string(*reason) : "", c.reason ? c.reason : "");
    EXPECT_EQ(asked, c.desktop_asked);
  }
}

TEST_F(LockWatcherTest, SleepLocksOnceWithLockedSleepAndOneEvent) {
  test::install_plain_session(state_, kId);
  // A 2-second gap leaves the session open; the 31-second gap on the next poll locks it.
  watcher_.poll();
  EXPECT_TRUE(state_.session);
  next_gap_ = seconds(31);
  watcher_.poll();
  EXPECT_FALSE(state_.session);
  EXPECT_EQ(events_, std::vector<std::string>{"session-locked null"});
  EXPECT_TRUE(history().ends_with(R"(,"event":"locked_sleep"})"
                                  "\n"))
      << history();

  // Nothing open any more: further reasons write nothing and send nothing.
  watcher_.poll();
  EXPECT_EQ(events_.size(), 1u);
  const std::string h = history();
  EXPECT_EQ(std::count(h.begin(), h.end(), '\n'), 1);
  // Every poll asks for the same 2-second sleep, whatever gap the clock showed.
  for (auto d : slept_) EXPECT_EQ(d, seconds(2));
}

TEST_F(LockWatcherTest, AStayingLockedWorkstationWritesOneLockedWindows) {
  test::install_plain_session(state_, kId);
  const fs::path db_file = state_.session->dir / "tovarelle.db";
  desktop_locked_ = true;
  // The first poll locks. Later polls still find the desktop locked but no session, so they add no
  // line or event.
  for (int i = 0; i < 5; ++i) watcher_.poll();
  EXPECT_FALSE(state_.session);
  EXPECT_FALSE(test::process_has_open(db_file));
  EXPECT_EQ(events_, std::vector<std::string>{"session-locked null"});
  const std::string h = history();
  EXPECT_EQ(std::count(h.begin(), h.end(), '\n'), 1);
  EXPECT_TRUE(h.ends_with(R"(,"event":"locked_windows"})"
                          "\n"))
      << h;
}

TEST_F(LockWatcherTest, WithNoSessionNothingIsWrittenOrSent) {
  desktop_locked_ = true;
  watcher_.poll();
  next_gap_ = std::chrono::hours(3);
  watcher_.poll();
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(fs::is_empty(tmp_.path()));
  // The first poll (2 s gap) asks the desktop even with no session open.
  EXPECT_EQ(desktop_asked_, 1);  // the sleep poll doesn't ask
}

// A sleep is judged from one reading to the next, not from the first reading.
TEST_F(LockWatcherTest, MeasuresEachPollFromThePreviousReading) {
  test::install_plain_session(state_, kId);
  // 16 polls of 2 s add up to 32 s, but no single sleep was longer than 30 s.
  for (int i = 0; i < 16; ++i) watcher_.poll();
  // The clock set back, then normal polls: still no sleep.
  now_ -= std::chrono::hours(1);
  // The first of these polls sees 2 s minus an hour, a negative gap, so no sleep is found.
  for (int i = 0; i < 3; ++i) watcher_.poll();
  EXPECT_TRUE(state_.session);
  EXPECT_TRUE(events_.empty());
}

TEST_F(LockWatcherTest, AFailingEventSinkIsIgnored) {
  test::install_plain_session(state_, kId);
  // A second watcher on the same state: each sleep jumps 40 s, and the sink always throws.
  LockWatcher watcher(
      state_, WatcherEnv{
                  .wall_clock = [this] { return now_; },
                  .sleep = [this](std::chrono::nanoseconds) { now_ += seconds(40); },
                  .workstation_locked = [] { return false; },
                  .emit_event = [](const std::string&,
                                   const Json&) { throw std::runtime_error("window gone"); },
              });
  watcher.poll();
  // The throw doesn't escape poll, and the session is still ended.
  EXPECT_FALSE(state_.session);
}

}  // namespace
}  // namespace tov
