/*
 * Tests how AnswersInFlight picks an answer's way. The choice depends on whether the helper is
 * ready, the answer's size against kSharedBodyMin, and the files and bytes already sent and not
 * yet taken. It also tests how taken and restart give room back. Each `sent` returns a generation.
 * A `taken` counts only when its generation is current, so reports for a process that has
 * restarted change nothing.
 */
#include "shell/bridge/answers_in_flight.h"

#include <gtest/gtest.h>

namespace tov::shell::detail {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

struct WayCase {
  const char* what;
  // Before asking, the case sends files_sent answers of `each` bytes.
  std::size_t files_sent;  // of `each` bytes, none taken yet
  std::size_t each;
  bool helper_ready;
  std::size_t size;
  AnswerWay way;
};

const WayCase kWays[] = {
    {"small answers go in the body", 0, 0, true, kSharedBodyMin - 1, AnswerWay::Body},
    {"from the threshold on, shared", 0, 0, true, kSharedBodyMin, AnswerWay::Shared},
    {"without the helper, always the body", 0, 0, false, 64 * kMiB, AnswerWay::Body},
    {"without the helper, never busy", kAnswersInFlight, kSharedBodyMin, false, kSharedBodyMin,
     AnswerWay::Body},
    {"one below the count", kAnswersInFlight - 1, kSharedBodyMin, true, kSharedBodyMin,
     AnswerWay::Shared},
    {"at the count", kAnswersInFlight, kSharedBodyMin, true, kSharedBodyMin, AnswerWay::Busy},
    {"small answers pass a full count", kAnswersInFlight, kSharedBodyMin, true, 100,
     AnswerWay::Body},
    {"the bytes fill up to the bound", 1, kAnswerBytesInFlight - kSharedBodyMin, true,
     kSharedBodyMin, AnswerWay::Shared},
    {"one byte over the bound", 1, kAnswerBytesInFlight - kSharedBodyMin + 1, true, kSharedBodyMin,
     AnswerWay::Busy},
    {"alone, an answer may be larger than the bound", 0, 0, true, kAnswerBytesInFlight + 1,
     AnswerWay::Shared},
};

TEST(AnswersInFlight, AnAnswerGoesByItsSizeTheHelperAndWhatIsOnItsWay) {
  for (const WayCase& c : kWays) {
    SCOPED_TRACE(c.what);
    AnswersInFlight in_flight;
    // Fills the counts first; the way is asked of a fresh object for each case.
    for (std::size_t i = 0; i < c.files_sent; ++i) in_flight.sent(c.each);
    EXPECT_EQ(in_flight.way(c.helper_ready, c.size), c.way);
  }
}

TEST(AnswersInFlight, TakenAnswersMakeRoomAndThoseOfAnEndedProcessCountNoMore) {
  AnswersInFlight in_flight;
  unsigned generation = 0;
  // Reaching kAnswersInFlight shared answers makes the next shared-sized answer Busy.
  for (std::size_t i = 0; i < kAnswersInFlight; ++i) generation = in_flight.sent(kSharedBodyMin);
  ASSERT_EQ(in_flight.way(true, kSharedBodyMin), AnswerWay::Busy);
  // Taking one frees a file slot and its bytes.
  in_flight.taken(generation, kSharedBodyMin);
  EXPECT_EQ(in_flight.way(true, kSharedBodyMin), AnswerWay::Shared);
  EXPECT_EQ(in_flight.files(), kAnswersInFlight - 1);

  // The process ends with the rest on their way: all room again at once, and what its
  // messages' callbacks report later changes nothing.
  in_flight.restart();
  EXPECT_EQ(in_flight.files(), 0u);
  EXPECT_EQ(in_flight.bytes(), 0u);
  const unsigned fresh = in_flight.sent(2 * kSharedBodyMin);
  // Even kAnswersInFlight late reports under the old generation leave the fresh answer's counts as
  // they are.
  for (std::size_t i = 0; i < kAnswersInFlight; ++i) in_flight.taken(generation, kSharedBodyMin);
  EXPECT_EQ(in_flight.files(), 1u);
  EXPECT_EQ(in_flight.bytes(), 2 * kSharedBodyMin);
  // A report under the current generation counts again.
  in_flight.taken(fresh, 2 * kSharedBodyMin);
  EXPECT_EQ(in_flight.files(), 0u);
  EXPECT_EQ(in_flight.bytes(), 0u);
}

}  // namespace
}  // namespace tov::shell::detail
