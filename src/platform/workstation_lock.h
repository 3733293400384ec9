// Whether the user's workstation is locked, as the desktop tells it over D-Bus: first
// logind's LockedHint of this user's session on the system bus, then, when logind can't
// tell, the screensaver's GetActive on the session bus. Whatever can't tell counts as
// not locked: a machine without logind or a desktop (a CI runner, a bare X server) must
// not lock the program every two seconds.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace tov {

class WorkstationLockProbe {
 public:
  // D-Bus addresses to ask; none skips that bus.
  struct Buses {
    std::optional<std::string> system;
    std::optional<std::string> session;
  };

  // The buses of this login. The session bus is used only when its address is known: an
  // autolaunched bus would start a daemon of its own.
  WorkstationLockProbe();
  explicit WorkstationLockProbe(Buses buses);
  ~WorkstationLockProbe();
  WorkstationLockProbe(const WorkstationLockProbe&) = delete;
  WorkstationLockProbe& operator=(const WorkstationLockProbe&) = delete;

  // Each call asks anew, waiting at most kCallTimeoutMs per question. One thread at a time.
  bool locked();
  std::optional<bool> logind_locked_hint();
  std::optional<bool> screensaver_active();

  static constexpr int kCallTimeoutMs = 500;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tov
