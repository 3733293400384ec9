#include "commands/lock_commands.h"

#include <mutex>
#include <optional>
#include <utility>

#include "commands/login_history.h"

namespace tov {
namespace {

// Until the database layer's drop_session lands: the members' own destructors close the
// connection and zero the key.
void drop_session(Session&& session) {
  Session ended = std::move(session);
}

}  // namespace

bool lock_session(AppState& state, std::string_view reason) {
  std::lock_guard lock(state.session_mutex);
  std::optional<Session> session = std::exchange(state.session, std::nullopt);
  if (!session) return false;
  append_login_event(session->dir, reason);
  drop_session(std::move(*session));
  return true;
}

CommandResult lock(AppState& state, Args& args) {
  const bool automatic = TRY(args.opt_bool("auto"));
  lock_session(state, automatic ? login_event::kAutoLocked : login_event::kLocked);
  return null_answer();
}

}  // namespace tov
