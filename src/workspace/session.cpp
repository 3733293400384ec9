/*
 * Reads and ends the open session under the session mutex. lock_session appends the login event
 * before it drops the session and clears the slot, while the session's directory is still at hand.
 */
#include "workspace/session.h"

#include <mutex>

#include "db/session.h"
#include "workspace/login_history.h"

namespace tov {

Result<std::filesystem::path> session_dir(AppState& state) {
  std::lock_guard lock(state.session_mutex);
  if (!state.session) return fail(user_error(kLockedMessage));
  return state.session->dir;
}

bool lock_session(AppState& state, std::string_view reason) {
  std::lock_guard lock(state.session_mutex);
  if (!state.session) return false;
  append_login_event(state.session->dir, reason);
  drop_session(*state.session);
  state.session.reset();
  return true;
}

}  // namespace tov
