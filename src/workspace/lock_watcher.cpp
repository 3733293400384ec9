/*
 * Runs the lock watcher. lock_reason decides the reason for one poll, LockWatcher::poll sleeps,
 * measures the gap and locks through lock_session, and start_lock_watcher runs the loop on a
 * detached thread with the real clock and probe from system_watcher_env.
 */
#include "workspace/lock_watcher.h"

#include <exception>
#include <memory>
#include <thread>

#include "platform/workstation_lock.h"
#include "workspace/login_history.h"
#include "workspace/session.h"

namespace tov {

std::optional<std::string_view> lock_reason(std::chrono::system_clock::time_point previous,
                                            std::chrono::system_clock::time_point current,
                                            const std::function<bool()>& workstation_locked) {
  // The guard current >= previous keeps a clock set backwards from counting as a sleep. A sleep
  // returns before the workstation is asked.
  if (current >= previous && current - previous > kSleepGap) return login_event::kLockedSleep;
  if (workstation_locked()) return login_event::kLockedWindows;
  return std::nullopt;
}

LockWatcher::LockWatcher(AppState& state, WatcherEnv env)
    : state_(state), env_(std::move(env)), previous_(env_.wall_clock()) {}

void LockWatcher::poll() {
  env_.sleep(kWatcherPoll);
  const auto current = env_.wall_clock();
  std::optional<std::string_view> reason = lock_reason(previous_, current, env_.workstation_locked);
  // Updated before locking, so each poll measures only its own sleep even when the lock is
  // skipped.
  previous_ = current;
  // lock_session gives false when nothing was open, and then no event goes out.
  if (!reason || !lock_session(state_, *reason)) return;
  if (!env_.emit_event) return;
  try {
    // An exception escaping here would leave the thread's function and end the whole process.
    env_.emit_event("session-locked", Json());
  } catch (const std::exception&) {
    // The page learns of the lock at its next command instead.
  }
}

WatcherEnv system_watcher_env(AppState& state) {
  // One probe per watcher, kept for the process's life with its bus connections.
  auto probe = std::make_shared<WorkstationLockProbe>();
  return WatcherEnv{
      .wall_clock = [] { return std::chrono::system_clock::now(); },
      .sleep = [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); },
      .workstation_locked = [probe] { return probe->locked(); },
      .emit_event = state.emit_event,
  };
}

Status start_lock_watcher(AppState& state) {
  try {
    // Captures state by reference, so the AppState must outlive the process's threads.
    std::thread([&state] {
      LockWatcher watcher(state, system_watcher_env(state));
      watcher.run();
    }).detach();
  } catch (const std::system_error& e) {
    // std::thread's constructor throws std::system_error when no thread can be started.
    return fail(io_error(e.code()));
  }
  return {};
}

}  // namespace tov
