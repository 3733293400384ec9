// The state every command shares.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "db/session.h"
#include "lib/json.h"

namespace tov {

// Native -> page events ("session-locked"), delivered by the shell or the pipe runner.
using EventSink = std::function<void(const std::string& event, const Json& payload)>;

struct AppState {
  explicit AppState(std::filesystem::path dir) : data_dir(std::move(dir)) {}

  const std::filesystem::path data_dir;  // set once, never changed

  // The session mutex: the only lock that guards `session` and its connection. A plain
  // mutex; no session means the application is locked.
  std::mutex session_mutex;
  std::optional<Session> session;

  // Set once at start-up, before any command runs.
  EventSink emit_event;
};

}  // namespace tov
