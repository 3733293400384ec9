#include "lib/secret.h"

namespace tov {

// Out of line and never inlined: the buffer must lie below the caller's frame.
[[gnu::noinline]] void wipe_stack_below() {
  unsigned char used[64 * 1024];
  secure_zero(used, sizeof used);
}

}  // namespace tov
