#include "shell/window.h"

#include <libsoup/soup.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "shell/app_config.h"
#include "shell/dialogs.h"
#include "shell/embedded.h"

namespace tov::shell {
namespace {

// Serves one page file from the embedded table. Every response carries its
// Content-Type among its headers (WebKit takes the headers as the whole truth and would
// refuse stylesheets and classic scripts without it) and the content security policy.
void serve_page_file(WebKitURISchemeRequest* request, gpointer policy) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  std::string key = webkit_uri_scheme_request_get_path(request);
  if (key.empty() || key == "/") key = "/index.html";

  const PageFile* file = is_page_url(uri) ? find_page_file(key) : nullptr;
  int status = 200;
  std::string content_type = file ? std::string(file->content_type) : "text/plain; charset=utf-8";
  std::string body;
  if (!file) {
    status = 404;
    body = "Not found";
  } else if (auto bytes = decompress(*file)) {
    body = std::move(*bytes);
  } else {
    status = 500;
    content_type = "text/plain; charset=utf-8";
    body = bytes.error().display();
  }

  auto* owned = new std::string(std::move(body));
  const gsize size = owned->size();
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), size, +[](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);

  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy",
                              static_cast<const std::string*>(policy)->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Only our own pages are ever shown: links and drops elsewhere, other schemes, new
// windows and downloads are refused. about:blank is the start under automation.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer automation) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const std::string uri =
          webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (is_page_url(uri) || (automation && uri == "about:blank"))
        webkit_policy_decision_use(decision);
      else
        webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      if (!webkit_response_policy_decision_is_mime_type_supported(
              WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_ignore(decision);  // would be a download
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// The page asks for nothing that needs a permission (location, camera, notifications).
gboolean deny_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

// The context menu keeps editing (cut, copy, paste, spelling) and drops what would
// navigate, reload, download or open windows.
gboolean trim_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                           gpointer) {
  static constexpr WebKitContextMenuAction kDropped[] = {
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
      WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
      WEBKIT_CONTEXT_MENU_ACTION_STOP,
      WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
      WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
  };
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = items; l; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    for (WebKitContextMenuAction dropped : kDropped)
      if (action == dropped) webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
  // Separators left at the ends or next to each other.
  for (;;) {
    GList* all = webkit_context_menu_get_items(menu);
    WebKitContextMenuItem* drop = nullptr;
    bool previous_separator = true;
    for (GList* l = all; l; l = l->next) {
      auto* item = static_cast<WebKitContextMenuItem*>(l->data);
      const bool separator = webkit_context_menu_item_is_separator(item);
      if (separator && (previous_separator || !l->next)) drop = item;
      previous_separator = separator;
    }
    if (!drop) break;
    webkit_context_menu_remove(menu, drop);
  }
  return webkit_context_menu_get_n_items(menu) == 0;  // TRUE: no menu at all
}

// The page's file inputs (the CSV import) get the same chooser as the shell's own open
// dialog, starting in the same folder; WebKit's own sets no folder at all.
gboolean run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  const bool multiple = webkit_file_chooser_request_get_select_multiple(request);
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      multiple ? "Select Files" : "Select File", GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr,
      GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request))
    gtk_file_chooser_set_filter(chooser, filter);
  gtk_file_chooser_set_current_folder(chooser, start_folder().c_str());
  g_object_ref(request);
  g_signal_connect(
      native, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
        auto* request = static_cast<WebKitFileChooserRequest*>(data);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
        GSList* files =
            response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filenames(chooser) : nullptr;
        if (files) {
          std::vector<const char*> names;
          for (GSList* l = files; l; l = l->next)
            names.push_back(static_cast<const char*>(l->data));
          names.push_back(nullptr);
          webkit_file_chooser_request_select_files(request, names.data());
          g_slist_free_full(files, g_free);
        } else {
          webkit_file_chooser_request_cancel(request);
        }
        g_object_unref(request);
        g_object_unref(native);
      }),
      request);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  return TRUE;
}

WebKitWebView* automation_web_view(WebKitAutomationSession*, gpointer view) {
  return static_cast<WebKitWebView*>(view);  // the one window is the driver's browsing context
}

void start_automation(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(kProductName).c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(std::string(kVersion).c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_web_view), view);
}

// Where the web process helper (web_process/extension.cpp) is: beside the executable in
// the build tree, under the library folder once installed. Only a folder that holds the
// helper is named, so that WebKit never scans one that merely could.
std::string web_extension_dir() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  for (const std::filesystem::path& dir :
       {exe.parent_path() / "web-extension", exe.parent_path() / TOVARELLE_WEB_EXTENSION_DIR}) {
    if (std::filesystem::is_regular_file(dir / kWebExtensionFile, ec)) return dir.string();
  }
  return {};
}

WebKitWebContext* make_context(const WindowOptions& o) {
  WebKitWebsiteDataManager* data =
      o.data_dir.empty()
          ? webkit_website_data_manager_new_ephemeral()
          : webkit_website_data_manager_new("base-data-directory", o.data_dir.c_str(),
                                            "base-cache-directory", o.cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // The page's files come from memory: no HTTP cache is worth keeping.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // WebKitGTK keeps no form autofill entries or saved passwords, so unlike other web
  // views there is nothing to turn off or clear at start.

  // Without the helper, large answers take the command channel's response body instead.
  if (const std::string dir = web_extension_dir(); !dir.empty()) {
    webkit_web_context_set_web_extensions_directory(context, dir.c_str());
    const std::string origin(kPageOrigin);
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new_string(origin.c_str()));
  }

  const std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_page_file,
                                         new std::string(o.content_security_policy), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  // The command channel: fetched by the page across origins, never shown.
  const std::string command_scheme(kCommandScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, command_scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, command_scheme.c_str());
  return context;
}

}  // namespace

MainWindow::MainWindow(const WindowOptions& o) : automation_(o.automation) {
  WebKitWebContext* context = make_context(o);

  // The bridge puts its script in, with a fresh nonce for each page load.
  WebKitUserContentManager* content = webkit_user_content_manager_new();

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "enable-back-forward-navigation-gestures", FALSE,
      "javascript-can-open-windows-automatically", FALSE,
      // The page copies a recovery key and clears it again after a delay, outside any
      // click; nothing but our own pages is ever shown.
      "javascript-can-access-clipboard", TRUE, nullptr);
  // Compositing on a software rasterizer keeps the web process busy on several cores for
  // seconds whenever a scrolling page appears; with a GPU WebKit's default stays.
  if (o.software_gl)
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content, "settings", settings,
                                       "is-controlled-by-automation", o.automation, nullptr));
  g_object_unref(settings);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  bridge_ = std::make_unique<Bridge>(window_, view_, content);
  g_object_unref(content);  // the view holds it

  const std::string command_scheme(kCommandScheme);
  webkit_web_context_register_uri_scheme(
      context, command_scheme.c_str(),
      +[](WebKitURISchemeRequest* request, gpointer bridge) {
        static_cast<Bridge*>(bridge)->serve(request);
      },
      bridge_.get(), nullptr);
  g_signal_connect(view_, "user-message-received",
                   G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* message, gpointer bridge) {
                     return static_cast<Bridge*>(bridge)->message_received(message);
                   }),
                   bridge_.get());
  g_signal_connect(
      view_, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer bridge) {
        static_cast<Bridge*>(bridge)->web_process_gone(reason);
      }),
      bridge_.get());
  g_signal_connect(view_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer bridge) {
                     static_cast<Bridge*>(bridge)->load_changed(event);
                   }),
                   bridge_.get());

  g_signal_connect(view_, "decide-policy", G_CALLBACK(decide_policy),
                   GINT_TO_POINTER(o.automation ? 1 : 0));
  g_signal_connect(view_, "permission-request", G_CALLBACK(deny_permission), nullptr);
  g_signal_connect(view_, "context-menu", G_CALLBACK(trim_context_menu), nullptr);
  g_signal_connect(view_, "run-file-chooser", G_CALLBACK(run_file_chooser), nullptr);
  g_signal_connect(view_, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  // window.close() from the page, or the driver ending its session.
  g_signal_connect_swapped(view_, "close", G_CALLBACK(gtk_widget_destroy), window_);

  if (o.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(start_automation), view_);
  }

  gtk_window_set_title(window_, std::string(kProductName).c_str());
  gtk_window_set_default_size(window_, kWindowWidth, kWindowHeight);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  GList* icons = nullptr;
  for (GdkPixbuf* icon : o.icons) icons = g_list_append(icons, icon);
  gtk_window_set_icon_list(window_, icons);
  g_list_free(icons);
  // The minimum applies to the page's area; the window's frame comes on top.
  gtk_widget_set_size_request(GTK_WIDGET(view_), kMinWindowWidth, kMinWindowHeight);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  webkit_web_view_load_uri(view_, o.automation ? "about:blank" : std::string(kStartPage).c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void MainWindow::present(const std::string& activation_token) {
  if (!activation_token.empty()) gtk_window_set_startup_id(window_, activation_token.c_str());
  gtk_window_deiconify(window_);
  gtk_window_present(window_);
}

}  // namespace tov::shell
