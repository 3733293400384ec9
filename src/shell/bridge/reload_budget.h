// The reload of the page after its web process ended: a page that takes its process down
// at every load is loaded again a few times a minute at most.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace tov::shell::detail {

// The web process ended this many times within this long: the page is not loaded again.
inline constexpr std::size_t kReloadsAtMost = 3;
inline constexpr std::int64_t kReloadWindowUs = std::int64_t{60} * 1000 * 1000;

class ReloadBudget {
 public:
  // Whether the page is loaded again after an end at `now_us` (a monotonic clock's
  // microseconds); counted when it is.
  bool take(std::int64_t now_us) {
    while (!reloads_.empty() && now_us - reloads_.front() > kReloadWindowUs) reloads_.pop_front();
    if (reloads_.size() >= kReloadsAtMost) return false;
    reloads_.push_back(now_us);
    return true;
  }

 private:
  std::deque<std::int64_t> reloads_;  // when the page was loaded again
};

}  // namespace tov::shell::detail
