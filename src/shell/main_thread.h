// Hands work from any thread to the main thread, where GTK and WebKit live.
#pragma once

#include <glib.h>

#include <functional>

namespace tov::shell {

// Queues `fn` on the main loop. Always queued, never run on the calling thread (as
// g_main_context_invoke would when the loop is idle); after the loop has stopped the work
// never runs, which is what the exit wants.
inline void post_to_main(std::function<void()> fn) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace tov::shell
