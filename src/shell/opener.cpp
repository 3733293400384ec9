/*
 * Opens a link with the desktop's default handler after a scope check. A link outside the scope is
 * refused at once, so done runs before open_url returns. Otherwise GIO launches the link
 * asynchronously, and the heap-held callback is reclaimed in the completion handler.
 */
#include "shell/opener.h"

#include <gio/gio.h>

#include <memory>

#include "shell/url_scope.h"

namespace tov::shell {

void open_url(GtkWindow* parent, const std::string& url, std::function<void(Status)> done) {
  if (!url_in_opener_scope(url)) {
    done(fail(user_error("This link can't be opened: only links to https://" +
                         std::string(kCalendarHost) + "/ are allowed.")));
    return;
  }
  GdkAppLaunchContext* context =
      gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(parent)));
  g_app_info_launch_default_for_uri_async(
      url.c_str(), G_APP_LAUNCH_CONTEXT(context), nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        // Taking ownership here frees the callback after either outcome, so it runs and is freed
        // exactly once.
        std::unique_ptr<std::function<void(Status)>> done(
            static_cast<std::function<void(Status)>*>(data));
        g_autoptr(GError) error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error))
          (*done)({});
        else
          (*done)(fail(user_error(std::string("Couldn't open the link: ") + error->message)));
      },
      new std::function<void(Status)>(std::move(done)));
  g_object_unref(context);
}

}  // namespace tov::shell
