// Start-up, in this order:
//   1. the single-instance lock in the data folder: a second launch hands over and ends
//      with 0 before it opens a display or creates a window; one that can't hand over,
//      or can't take the lock at all, tells the user and ends with a failure status,
//      never with a window of its own;
//   2. the application context (policy, icons) is built on a thread with an 8 MiB
//      stack while the main thread waits;
//   3. GTK starts;
//   4. the window "main" is created and its page starts to load; then the setup hook
//      (setup_app) runs and the dispatcher is wired to the window's bridge, and only
//      then does the main loop turn, so the page's first command finds the state
//      registered. A failing hook ends the process at once with a failure status.
// The dialogs and the URL opener need no set-up of their own: they are shell operations
// of the bridge (bridge/shell_ops.cpp).
// Closing the window (or SIGTERM, SIGINT, SIGHUP, any number of them) ends the main loop
// and removes the hand-over socket. Commands still running are let finish (a backup or
// restore cut short would tear a file), then the process ends with 0 without locking the
// open session and without running anything else of ours.
#include "shell/shell.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "app/startup.h"
#include "commands/dispatcher.h"
#include "platform/data_dir.h"
#include "shell/app_config.h"
#include "shell/dialogs.h"
#include "shell/embedded.h"
#include "shell/main_thread.h"
#include "shell/single_instance.h"
#include "shell/software_gl.h"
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
// WebKitWebDriver may do that to us: when our parent process runs the system's driver
// binary and the address is a loopback one, the window accepts automation; otherwise the
// variables are removed before WebKit reads them. The parent is known by the file its
// executable is (the same inode as the distribution's binary, which is a regular file
// only root can change), not by its name, which any program can take.
constexpr const char* kSystemWebDriver = "/usr/bin/WebKitWebDriver";

bool launched_by_webdriver() {
  struct stat parent {};
  struct stat driver {};
  const std::string exe = "/proc/" + std::to_string(::getppid()) + "/exe";
  if (::stat(exe.c_str(), &parent) != 0 || ::lstat(kSystemWebDriver, &driver) != 0) return false;
  return S_ISREG(driver.st_mode) && driver.st_uid == 0 && (driver.st_mode & 022) == 0 &&
         parent.st_dev == driver.st_dev && parent.st_ino == driver.st_ino;
}

// host:port with the host a loopback address literal (or "localhost").
bool loopback_address(std::string_view address) {
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == address.size()) return false;
  for (char c : address.substr(colon + 1))
    if (c < '0' || c > '9') return false;
  const std::string host(address.substr(0, colon));
  if (host == "localhost" || host == "[::1]") return true;
  in_addr v4{};
  return ::inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

bool automation_requested() {
  const char* address = std::getenv("WEBKIT_INSPECTOR_SERVER");
  ::unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  if (!address) return false;
  if (!launched_by_webdriver()) {
    ::unsetenv("WEBKIT_INSPECTOR_SERVER");
    return false;
  }
  if (!loopback_address(address))
    die("Tovarelle: automation is allowed only on a loopback address.");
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

// A launch that may not run as an instance ends here, before any window of its own: the
// running instance (if there is one) keeps the data folder to itself.
[[noreturn]] void not_starting(const char* text, const std::string& why) {
  std::fprintf(stderr, "%s (%s)\n", text, why.c_str());
  std::fflush(stderr);
  if (gtk_init_check(nullptr, nullptr)) {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_OK, "%s", text);
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(kProductName).c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
  }
  _exit(EXIT_FAILURE);
}

// Another instance holds the lock but could not be reached.
[[noreturn]] void already_running(const std::string& why) {
  not_starting("Tovarelle is already running and could not be brought to the front.", why);
}

// Nobody can tell whether another instance runs on this data folder: starting could make
// a second one.
[[noreturn]] void lock_unusable(const std::string& why) {
  not_starting("Tovarelle can't start: the lock file in its data folder can't be used.", why);
}

// SIGTERM, SIGINT and SIGHUP close the window, as the window manager's close does, and
// the process ends once the commands under way have answered; a later signal waits for
// them just the same (a backup, a restore or a re-key cut short would tear a file), so
// only SIGKILL ends the process at once. The handler stays installed for good and does
// only what is safe in a signal handler: it says on stderr that the signal arrived and
// wakes the main loop through a pipe.
int signal_pipe[2] = {-1, -1};
std::atomic<int> signals_seen{0};

void on_signal(int signal) {
  const int saved_errno = errno;
  const bool first = signals_seen.fetch_add(1) == 0;
  const char* name = signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP";
  char line[160];
  std::size_t n = 0;
  for (const char* part :
       {"Tovarelle: ", name,
        first ? " received; ending once the commands under way have finished.\n"
              : " received again; still waiting for the commands under way to finish.\n"})
    for (; *part && n < sizeof line; ++part) line[n++] = *part;
  [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, line, n);
  const char byte = 1;
  ignored = ::write(signal_pipe[1], &byte, 1);
  errno = saved_errno;
}

void close_on_signals(MainWindow* window) {
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) die("Tovarelle: no pipe for signals");
  g_unix_fd_add(
      signal_pipe[0], G_IO_IN,
      +[](int fd, GIOCondition, gpointer w) -> gboolean {
        char drain[64];
        while (::read(fd, drain, sizeof drain) > 0) {
        }
        static bool closing = false;
        if (!std::exchange(closing, true))
          gtk_widget_destroy(GTK_WIDGET(static_cast<MainWindow*>(w)->window()));
        return G_SOURCE_CONTINUE;
      },
      window);
  struct sigaction action {};
  action.sa_handler = on_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&action.sa_mask, signal);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace

int run(int argc, char** argv) {
  // First of all: every folder made on the way (the data folder's missing parents, the
  // web view's folders, the cache's) is the user's alone, like every file.
  ::umask(077);
  // The password is typed, and the records shown, in WebKit's web process; the keys live
  // in this one. Neither may leave a core file: the limit (soft and hard, so nothing
  // raises it again) is inherited by every helper WebKit starts from here on, and the
  // crash collectors honour it.
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);

  // A client list's answer is several megabytes, built on whichever worker thread ran the
  // command. glibc gives each thread a heap of its own, and each kept its last answer's
  // worth once freed (over 100 MiB after a few loads of a large list across the workers).
  // Two heaps for all threads bound that to what two answers need. (Mapping every large
  // block afresh instead kept the memory flat too, but made each list twice as slow: all
  // of its pages were new to the process every time.)
  mallopt(M_ARENA_MAX, 2);
  const bool automation = automation_requested();

  // 1. Single instance: the lock lives in the data folder it guards.
  std::optional<SingleInstance> instance;
  if (auto data = resolve_data_dir(); data && create_private_dir(*data))
    instance.emplace(
        SingleInstance::start(*data / "instance.lock", instance_dir(), this_launch(argc, argv)));
  if (instance && instance->role() == SingleInstance::Role::HandedOver) return 0;
  if (instance && instance->role() == SingleInstance::Role::Refused)
    already_running(instance->why());
  if (instance && instance->role() == SingleInstance::Role::Unlocked)
    lock_unusable(instance->why());

  // Asking the GL driver may load it: done beside the rest of the start-up.
  std::future<bool> software_gl = std::async(std::launch::async, gl_is_software);

  // 2. The application context.
  AppContext context = build_context_on_big_stack();

  // 3. GTK.
  // The window's class (both parts of WM_CLASS) and its Wayland app id are the name of
  // the desktop entry, so the desktop shows the window under the entry's icon.
  g_set_prgname(kAppIdentifier);
  g_set_application_name(std::string(kProductName).c_str());
  int gtk_argc = 1;
  char** gtk_argv = argv;
  if (!gtk_init_check(&gtk_argc, &gtk_argv))
    die("error while running Tovarelle: cannot open the display");
  gdk_set_program_class(kAppIdentifier);

  // 4. The window "main", then the setup hook.
  WindowOptions options;
  options.automation = automation;
  options.content_security_policy = std::move(context.content_security_policy);
  options.icons = std::move(context.icons);
  options.software_gl = software_gl.get();
  web_view_dirs(options);
  auto* window = new MainWindow(options);  // lives until the process ends

  auto state = setup_app([window](const std::string& event, const Json& payload) {
    post_to_main([window, event, payload] {
      // A question still open was about the workspace now locked: it closes as
      // cancelled before the page leaves for the sign-in screen.
      if (event == "session-locked") cancel_open_dialogs();
      window->bridge().emit(event, payload);
    });
  });
  if (!state) die("Tovarelle: start-up failed: " + state.error().display());
  auto* dispatcher = new Dispatcher(**state);  // lives until _exit
  window->bridge().set_dispatcher(dispatcher);

  g_signal_connect(window->window(), "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  close_on_signals(window);

  // Ready to serve: second launches that came meanwhile have been waiting for this.
  std::unique_ptr<HandoverServer> handovers;
  if (instance && instance->listen() >= 0)
    handovers =
        std::make_unique<HandoverServer>(instance->listen_fd(), [window](const Handover& h) {
          // The working directory and arguments are ignored: a second launch never opens
          // anything.
          window->present(h.activation_token);
        });

  gtk_main();

  // No window to bring forward any more: the socket goes now, so the runtime directory
  // holds nothing of ours after the exit. The lock holds until the process ends, while
  // the commands under way still work on the data folder; a launch meanwhile waits for it.
  handovers.reset();
  if (instance) instance->stop_listening();
  dispatcher->wait_idle();
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  // _exit skips the leak check the sanitizer build makes at exit: it is made here, and
  // a leak ends the process with the sanitizer's failure status.
  __lsan_do_leak_check();
#endif
  _exit(0);
}

}  // namespace tov::shell
