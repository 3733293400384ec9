/*
 * Checks that ReloadBudget::take, given the time a process ended (in microseconds, as kSecond
 * shows), answers whether the page is loaded again: at most three reloads within a minute, counted
 * only from ends that were reloaded, with a fresh budget per case.
 */
#include "shell/bridge/reload_budget.h"

#include <gtest/gtest.h>

#include <vector>

namespace tov::shell::detail {
namespace {

constexpr std::int64_t kSecond = 1000 * 1000;

struct Case {
  const char* what;
  std::vector<std::pair<std::int64_t, bool>> ends;  // when the process ended; reloaded?
};

// Trace of the second case: reloads at 0, 10 s and 20 s fill the budget, so 30 s and 60 s are
// refused (a reload exactly 60 s old still counts). At 60 s + 1 the one at 0 drops out, leaving 10
// s, 20 s and 60 s + 1. At 70 s + 1 the one at 10 s drops out.
const Case kCases[] = {
    {"three ends in a minute are reloaded, the fourth is not",
     {{0, true}, {1 * kSecond, true}, {2 * kSecond, true}, {3 * kSecond, false}}},
    {"a refused end doesn't count: the minute runs from the reloads",
     {{0, true},
      {10 * kSecond, true},
      {20 * kSecond, true},
      {30 * kSecond, false},
      {60 * kSecond, false},  // the first is exactly a minute old: still within
      {60 * kSecond + 1, true},
      {61 * kSecond, false},
      {70 * kSecond + 1, true}}},
    {"ends a minute apart are always reloaded",
     {{0, true},
      {61 * kSecond, true},
      {122 * kSecond, true},
      {183 * kSecond, true},
      {244 * kSecond, true}}},
    {"after a quiet minute, three again",
     {{0, true},
      {0, true},
      {0, true},
      {0, false},
      {120 * kSecond, true},
      {120 * kSecond, true},
      {120 * kSecond, true},
      {120 * kSecond, false}}},
};

TEST(ReloadBudget, LoadsThePageAgainAFewTimesAMinuteAtMost) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ReloadBudget budget;
    for (const auto& [at, reloaded] : c.ends) EXPECT_EQ(budget.take(at), reloaded) << "at " << at;
  }
}

}  // namespace
}  // namespace tov::shell::detail
