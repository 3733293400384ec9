// Clocks.
#pragma once

#include <chrono>
#include <cstdint>

namespace tov {

// Wall-clock time in Unix epoch milliseconds; 0 before the epoch.
std::uint64_t now_millis();

using MonotonicClock = std::chrono::steady_clock;

}  // namespace tov
