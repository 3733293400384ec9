/*
 * Defines start_lock_watcher, which here answers an empty, successful Status.
 */
#include "commands/lock_watcher.h"

namespace tov {

Status start_lock_watcher(AppState&) {
  return {};
}

}  // namespace tov
