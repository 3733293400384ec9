// The lock watcher: a thread that locks the open session when the workstation locks or
// when the computer has slept, and then tells the page with the event "session-locked".
//
// Each poll sleeps kWatcherPoll and reads the wall clock. More than kSleepGap of wall
// time across that sleep means the computer slept (the clock jumped forward): the
// reason is locked_sleep and the workstation is not asked that poll. Otherwise a locked
// workstation gives locked_windows. A clock that went backwards is no sleep. A reason
// with nothing open leads to nothing, so a workstation that stays locked for an hour
// writes one entry, not one per poll.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "lib/app_error.h"
#include "workspace/app_state.h"

namespace tov {

inline constexpr std::chrono::seconds kWatcherPoll{2};
inline constexpr std::chrono::seconds kSleepGap{30};  // exactly 30 s is not a sleep

// What the watcher needs of the world; tests hand in fakes and drive it poll by poll.
struct WatcherEnv {
  std::function<std::chrono::system_clock::time_point()> wall_clock;
  std::function<void(std::chrono::nanoseconds)> sleep;
  std::function<bool()> workstation_locked;  // "can't tell" is false
  EventSink emit_event;
};

// The reason to lock for one poll, or none.
std::optional<std::string_view> lock_reason(std::chrono::system_clock::time_point previous,
                                            std::chrono::system_clock::time_point current,
                                            const std::function<bool()>& workstation_locked);

class LockWatcher {
 public:
  // Reads the wall clock once: the first poll measures from here.
  LockWatcher(AppState& state, WatcherEnv env);

  // One poll: sleep, read the clock, and lock with the reason found. The event goes out
  // after the session mutex is released; a failure to send it is ignored.
  void poll();

  [[noreturn]] void run() {
    for (;;) poll();
  }

 private:
  AppState& state_;
  WatcherEnv env_;
  std::chrono::system_clock::time_point previous_;
};

// The real clock, sleeper and workstation probe, with `state`'s event sink.
WatcherEnv system_watcher_env(AppState& state);

// Starts the watcher on a thread of its own for the life of the process; it is never
// joined or stopped.
Status start_lock_watcher(AppState& state);

}  // namespace tov
