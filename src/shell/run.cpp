// Start-up, in this order:
//   1. the single-instance facility: a second launch hands over and ends with 0 before
//      it opens a display, creates a window or touches any file of the program;
//   2-3. the dialogs and the URL opener need no set-up of their own (they are shell
//      operations of the bridge, bridge.cpp);
//   4. the setup hook and the dispatcher are wired to the window's bridge;
//   5. the application context (policy, icons) is built on a thread with an 8 MiB
//      stack while the main thread waits;
//   6. GTK starts;
//   7. the window "main" is created and its page starts to load; then the setup hook
//      (setup_app) runs, and only then does the main loop turn, so the page's first
//      command finds the state registered. A failing hook ends the process at once
//      with a failure status.
// Closing the window ends the main loop. Commands still running are let finish (a
// backup or restore cut short would tear a file), then the process ends with 0 without
// locking the open session and without running anything else of ours.
#include "shell/shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "lib/dispatcher.h"
#include "lib/startup.h"
#include "platform/data_dir.h"
#include "shell/app_config.h"
#include "shell/embedded.h"
#include "shell/main_thread.h"
#include "shell/single_instance.h"
#include "shell/window.h"

namespace tov::shell {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kContextStack = 8u << 20;  // 8388608 bytes

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  _exit(EXIT_FAILURE);
}

// WebKit opens its remote inspector, through which a client can drive the window and
// read everything the page shows, wherever WEBKIT_INSPECTOR_SERVER points. Only
// WebKitWebDriver may do that to us: when our parent process is the driver and the
// address is a loopback one, the window accepts automation; otherwise the variables are
// removed before WebKit reads them.
bool launched_by_webdriver() {
  char exe[4096];
  const std::string link = "/proc/" + std::to_string(::getppid()) + "/exe";
  const ssize_t n = ::readlink(link.c_str(), exe, sizeof exe - 1);
  if (n <= 0) return false;
  exe[n] = '\0';
  return std::string_view(exe).ends_with("/WebKitWebDriver");
}

bool automation_requested() {
  const char* address = std::getenv("WEBKIT_INSPECTOR_SERVER");
  ::unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  if (!address) return false;
  if (!launched_by_webdriver()) {
    ::unsetenv("WEBKIT_INSPECTOR_SERVER");
    return false;
  }
  const std::string_view a = address;
  const bool loopback =
      a.starts_with("127.") || a.starts_with("[::1]:") || a.starts_with("localhost:");
  if (!loopback) die("Tovarelle: automation is allowed only on a loopback address.");
  return true;
}

Handover this_launch(int argc, char** argv) {
  Handover h;
  for (const char* var : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
    if (const char* token = std::getenv(var); token && *token && h.activation_token.empty())
      h.activation_token = token;
  if (g_autofree char* cwd = g_get_current_dir()) h.working_dir = cwd;
  for (int i = 1; i < argc; ++i) h.args.emplace_back(argv[i]);
  return h;
}

struct AppContext {
  std::string content_security_policy;
  std::vector<GdkPixbuf*> icons;
};

AppContext build_context() {
  AppContext c;
  c.content_security_policy = content_security_policy();
  for (std::span<const unsigned char> png : icon_pngs()) {
    g_autoptr(GInputStream) in =
        g_memory_input_stream_new_from_data(png.data(), png.size(), nullptr);
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_stream(in, nullptr, nullptr))
      c.icons.push_back(icon);  // an icon that doesn't load is left out
  }
  return c;
}

AppContext build_context_on_big_stack() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  AppContext context;
  pthread_t thread;
  const int err = pthread_create(
      &thread, &attr,
      +[](void* out) -> void* {
        *static_cast<AppContext*>(out) = build_context();
        return nullptr;
      },
      &context);
  pthread_attr_destroy(&attr);
  if (err != 0) die("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  return context;
}

// The web view's own data (local storage) lives beside the program's data, owner-only;
// its cache in the user's cache directory.
void web_view_dirs(WindowOptions& o) {
  auto data = resolve_data_dir();
  if (!data) return;  // the setup hook meets the same failure and ends the process
  o.data_dir = *data / "webview";
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  if (cache && cache[0] == '/')
    o.cache_dir = fs::path(cache) / kAppIdentifier / "webview";
  else if (home && home[0] == '/')
    o.cache_dir = fs::path(home) / ".cache" / kAppIdentifier / "webview";
  else
    o.cache_dir = o.data_dir / "cache";
  if (!create_private_dir(o.data_dir) || !create_private_dir(o.cache_dir)) o.data_dir.clear();
}

// The running instance's side of the hand-over: each connection is read without
// blocking the main loop; a complete hand-over brings the window to the front.
void watch_second_launches(int listen_fd, MainWindow* window) {
  if (listen_fd < 0) return;
  g_unix_fd_add(
      listen_fd, G_IO_IN,
      +[](int fd, GIOCondition, gpointer window) -> gboolean {
        for (;;) {
          const int conn = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (conn < 0) break;
          if (!peer_is_same_user(conn)) {
            ::close(conn);
            continue;
          }
          struct Pending {
            HandoverReader reader;
            MainWindow* window;
          };
          g_unix_fd_add_full(
              G_PRIORITY_DEFAULT, conn, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
              +[](int conn, GIOCondition, gpointer data) -> gboolean {
                auto* p = static_cast<Pending*>(data);
                const auto state = p->reader.read_from(conn);
                if (state == HandoverReader::State::More) return G_SOURCE_CONTINUE;
                // The working directory and arguments are ignored: a second launch never
                // opens anything.
                if (auto h = p->reader.handover(); state == HandoverReader::State::Done && h)
                  p->window->present(h->activation_token);
                ::close(conn);  // tells the second launch that it may end
                return G_SOURCE_REMOVE;
              },
              new Pending{{}, static_cast<MainWindow*>(window)},
              +[](gpointer data) { delete static_cast<Pending*>(data); });
        }
        return G_SOURCE_CONTINUE;
      },
      window);
}

}  // namespace

int run(int argc, char** argv) {
  const bool automation = automation_requested();

  // 1. Single instance.
  auto dir = instance_dir();
  // Kept for the life of the process: it holds the lock and the socket.
  auto* instance = new SingleInstance(dir ? SingleInstance::start(*dir, this_launch(argc, argv))
                                          : SingleInstance::alone());
  if (instance->role() == SingleInstance::Role::HandedOver) return 0;

  // 5. The application context.
  AppContext context = build_context_on_big_stack();

  // 6. GTK.
  g_set_prgname("tovarelle");
  g_set_application_name(std::string(kProductName).c_str());
  int gtk_argc = 1;
  char** gtk_argv = argv;
  if (!gtk_init_check(&gtk_argc, &gtk_argv))
    die("error while running Tovarelle: cannot open the display");

  // 7. The window "main", then the setup hook.
  WindowOptions options;
  options.automation = automation;
  options.content_security_policy = std::move(context.content_security_policy);
  options.icons = std::move(context.icons);
  web_view_dirs(options);
  auto* window = new MainWindow(options);  // lives until the process ends

  auto state = setup_app([window](const std::string& event, const Json& payload) {
    post_to_main([window, event, payload] { window->bridge().emit(event, payload); });
  });
  if (!state) die("Tovarelle: start-up failed: " + state.error().display());
  auto* dispatcher = new Dispatcher(**state);  // lives until _exit
  window->bridge().set_dispatcher(dispatcher);

  watch_second_launches(instance->listen_fd(), window);
  g_signal_connect(window->window(), "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  for (int signal : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(
        signal,
        +[](gpointer w) -> gboolean {
          static bool closing = false;  // the first signal closes the window; later ones wait
          if (!std::exchange(closing, true))
            gtk_widget_destroy(GTK_WIDGET(static_cast<MainWindow*>(w)->window()));
          return G_SOURCE_REMOVE;
        },
        window);

  gtk_main();

  dispatcher->wait_idle();
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace tov::shell
