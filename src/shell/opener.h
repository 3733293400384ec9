// Opens the calendar service's pages in the user's default browser.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "lib/app_error.h"

namespace tov::shell {

// Opens `url` with the desktop's default handler for it (GIO, never a shell command
// line) when it lies in the opener's scope (url_scope.h); refuses it otherwise. `done`
// runs on the main thread once the handler was started or failed.
void open_url(GtkWindow* parent, const std::string& url, std::function<void(Status)> done);

}  // namespace tov::shell
