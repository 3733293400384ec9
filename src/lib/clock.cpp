/*
 * Reads the realtime clock and truncates its seconds and nanoseconds to whole milliseconds.
 */
#include "lib/clock.h"

#include <ctime>

namespace tov {

std::uint64_t now_millis() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
         static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace tov
