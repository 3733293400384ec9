/*
 * Reads the open session's directory under session_mutex, answering a copy once the lock is
 * released.
 */
#include "commands/session.h"

namespace tov {

Result<std::filesystem::path> session_dir(AppState& state) {
  std::lock_guard lock(state.session_mutex);
  if (!state.session) return fail(user_error(kLockedMessage));
  return state.session->dir;
}

}  // namespace tov
