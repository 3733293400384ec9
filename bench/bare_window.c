/* The floor of the window's start-up: a bare WebKitGTK window of the program's size
 * showing one static page (a heading, a line of text and a password box, no script)
 * from a URI scheme of its own, as the program serves its page from memory. It accepts
 * WebKitWebDriver the way the program does, so the window benchmark starts and times
 * both alike. Nothing else: no policy, no bridge, no native side. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">"
    "<title>Bare</title><style>"
    "html,body{height:100%;margin:0;font-family:system-ui,sans-serif;background:#f4f4f5}"
    "main{display:flex;height:100%;align-items:center;justify-content:center}"
    "form{background:#fff;border-radius:16px;padding:32px;width:360px}"
    "input{display:block;width:100%;margin-top:12px;padding:8px;box-sizing:border-box}"
    "</style></head><body><main><form><h1>Acme Studio</h1><p>Log in to continue.</p>"
    "<input type=\"password\" aria-label=\"Password\"><button type=\"button\">Log in</button>"
    "</form></main></body></html>";

static void serve(WebKitURISchemeRequest* request, gpointer unused) {
  (void)unused;
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, NULL);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

static WebKitWebView* session_view(WebKitAutomationSession* session, gpointer view) {
  (void)session;
  return WEBKIT_WEB_VIEW(view);
}

static void automation_started(WebKitWebContext* context, WebKitAutomationSession* session,
                               gpointer view) {
  (void)context;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bare-window");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(session_view), view);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const gboolean automation = g_getenv("WEBKIT_INSPECTOR_SERVER") != NULL;
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bare", serve, NULL, NULL);
  WebKitWebView* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                   "is-controlled-by-automation", automation, NULL));
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), view);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  webkit_web_view_load_uri(view, automation ? "about:blank" : "bare://page/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
