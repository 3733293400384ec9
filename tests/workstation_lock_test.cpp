// The workstation probe against a real D-Bus daemon of the test's own, on which a fake
// logind session and fake screensavers answer as a desktop does.
#include "platform/workstation_lock.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/pipe_runner.h"
#include "support/temp_dir.h"

namespace tov {
namespace {

// serve takes the interfaces by position: 0 for the logind session, 1 for the freedesktop
// screensaver, 2 for the GNOME one. Reordering them here changes which interface goes on which
// object path.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.login1.Session">
    <property name="LockedHint" type="b" access="read"/>
  </interface>
  <interface name="org.freedesktop.ScreenSaver">
    <method name="GetActive"><arg type="b" direction="out"/></method>
  </interface>
  <interface name="org.gnome.ScreenSaver">
    <method name="GetActive"><arg type="b" direction="out"/></method>
  </interface>
</node>)";

// What the fake desktop serves, and what it answers.
struct Desktop {
  bool logind = false;                // org.freedesktop.login1 with the session "auto"
  const char* screensaver = nullptr;  // the screensaver's bus name, or none
  // These two are atomic because the test thread changes them while the fake desktop's own thread
  // reads them in the vtable callbacks.
  std::atomic<bool> locked_hint{false};
  std::atomic<bool> screensaver_active{false};
};

// Serves `desktop` on the bus at `address` from a thread of its own until destroyed.
class FakeDesktop {
 public:
  // The constructor blocks until serve has claimed its names and registered its objects, or given
  // up trying. A probe made right after it therefore finds the desktop already answering.
  FakeDesktop(const std::string& address, Desktop& desktop) : desktop_(desktop) {
    thread_ = std::thread([this, address] { serve(address); });
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return started_; });
  }
  ~FakeDesktop() {
    // loop_ is always set by now, because serve assigns it before raising started_. Quitting the
    // loop lets serve unregister, close the connection and free everything.
    g_main_loop_quit(loop_);
    thread_.join();
  }
  FakeDesktop(const FakeDesktop&) = delete;
  FakeDesktop& operator=(const FakeDesktop&) = delete;

 private:
  void serve(const std::string& address) {
    GMainContext* context = g_main_context_new();
    // A private context, pushed as this thread's default, makes the connection's incoming calls
    // dispatch on this thread's loop rather than on the caller's.
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    // The message-bus flag makes the connection register with the daemon and get a unique name,
    // which RequestName needs.
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    std::vector<guint> objects;
    // If the connection or the XML fails, the thread still reports started and runs its loop, so
    // the constructor never hangs; the probe simply finds no desktop.
    if (c && node) {
      if (desktop_.logind) {
        own(c, "org.freedesktop.login1");
        objects.push_back(
            register_object(c, "/org/freedesktop/login1/session/auto", node->interfaces[0]));
      }
      if (desktop_.screensaver) {
        own(c, desktop_.screensaver);
        // Only the exact GNOME name picks the GNOME path and interface 2; every other name gets
        // the freedesktop path and interface 1.
        const bool gnome = std::string_view(desktop_.screensaver) == "org.gnome.ScreenSaver";
        objects.push_back(
            register_object(c, gnome ? "/org/gnome/ScreenSaver" : "/org/freedesktop/ScreenSaver",
                            node->interfaces[gnome ? 2 : 1]));
      }
    }
    {
      std::lock_guard lock(mutex_);
      started_ = true;
    }
    ready_.notify_one();
    // The loop runs until the destructor quits it.
    g_main_loop_run(loop_);

    for (guint id : objects) g_dbus_connection_unregister_object(c, id);
    if (c) {
      g_dbus_connection_close_sync(c, nullptr, nullptr);  // the daemon drops its names
      g_object_unref(c);
    }
    if (node) g_dbus_node_info_unref(node);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  static void own(GDBusConnection* c, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(
        c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name, 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000,
        nullptr, nullptr);
    // An ASSERT inside a void helper only leaves this helper, but it still marks the test as
    // failed.
    ASSERT_TRUE(reply) << name;
    g_variant_unref(reply);
  }

  guint register_object(GDBusConnection* c, const char* path, GDBusInterfaceInfo* interface) {
    // One static vtable is shared by every object. Both callbacks ignore the path, interface and
    // member, so any method call answers screensaver_active and any property read answers
    // locked_hint.
    static const GDBusInterfaceVTable kVTable = {
        .method_call =
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
               GDBusMethodInvocation* invocation, gpointer self) {
              const bool active = static_cast<FakeDesktop*>(self)->desktop_.screensaver_active;
              g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", active));
            },
        .get_property = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GError**, gpointer self) -> GVariant* {
          return g_variant_new_boolean(static_cast<FakeDesktop*>(self)->desktop_.locked_hint);
        },
        .set_property = nullptr,
        .padding = {},
    };
    // this is passed as the callbacks' user data. It stays valid because serve unregisters every
    // object before the FakeDesktop goes away.
    const guint id =
        g_dbus_connection_register_object(c, path, interface, &kVTable, this, nullptr, nullptr);
    EXPECT_NE(id, 0u) << path;
    return id;
  }

  Desktop& desktop_;
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable ready_;
  bool started_ = false;
};

// One private bus daemon for all the cases.
class WorkstationLock : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // GTestDBus points DBUS_SESSION_BUS_ADDRESS at its daemon; the probe is given its
    // addresses explicitly, so put the variable back as it was.
    const char* before = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    // The value is copied before the daemon starts, because starting it resets the variable and
    // can invalidate the pointer g_getenv returned.
    const std::string saved = before ? before : "";
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    address_ = g_test_dbus_get_bus_address(bus_);
    if (before)
      g_setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), TRUE);
    else
      g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  static void TearDownTestSuite() {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  static GTestDBus* bus_;
  static std::string address_;
};

GTestDBus* WorkstationLock::bus_ = nullptr;
std::string WorkstationLock::address_;

TEST_F(WorkstationLock, WhatCantTellIsNotLocked) {
  // With no bus addresses at all, every answer is false.
  WorkstationLockProbe no_buses(WorkstationLockProbe::Buses{});
  EXPECT_FALSE(no_buses.logind_locked_hint());
  EXPECT_FALSE(no_buses.screensaver_active());
  EXPECT_FALSE(no_buses.locked());

  // A bus that isn't there, and a bus on which no desktop answers.
  WorkstationLockProbe gone({"unix:path=/nonexistent/bus", "unix:path=/nonexistent/bus"});
  EXPECT_FALSE(gone.locked());
  // The daemon is real, but nothing owns the names being asked about.
  WorkstationLockProbe silent({address_, address_});
  EXPECT_FALSE(silent.logind_locked_hint());
  EXPECT_FALSE(silent.screensaver_active());
  EXPECT_FALSE(silent.locked());
}

TEST_F(WorkstationLock, LogindDecidesWhenItCanTellElseTheScreensaver) {
  struct Case {
    const char* name;
    bool logind;
    const char* screensaver;
    bool hint, active, locked;
  } cases[] = {
      {"logind locked", true, nullptr, true, false, true},
      {"logind unlocked", true, nullptr, false, true, false},
      {"logind locked, screensaver off", true, "org.freedesktop.ScreenSaver", true, false, true},
      {"logind unlocked, screensaver on", true, "org.freedesktop.ScreenSaver", false, true, false},
      {"screensaver on", false, "org.freedesktop.ScreenSaver", false, true, true},
      {"screensaver off", false, "org.freedesktop.ScreenSaver", false, false, false},
      {"GNOME screensaver on", false, "org.gnome.ScreenSaver", false, true, true},
  };
  // Each case builds a fresh Desktop and FakeDesktop. The FakeDesktop's destruction at the end of
  // the iteration closes its connection, so the names are free again for the next case to claim.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desktop desktop;
    desktop.logind = c.logind;
    desktop.screensaver = c.screensaver;
    desktop.locked_hint = c.hint;
    desktop.screensaver_active = c.active;
    FakeDesktop served(address_, desktop);
    WorkstationLockProbe probe({address_, address_});
    EXPECT_EQ(probe.locked(), c.locked);
    // Each call asks anew.
    desktop.locked_hint = !c.hint;
    desktop.screensaver_active = !c.active;
    EXPECT_EQ(probe.locked(), c.logind ? !c.hint : !c.active);
  }
}

TEST_F(WorkstationLock, ADesktopThatGoesAwayIsNotLocked) {
  Desktop desktop;
  desktop.screensaver = "org.freedesktop.ScreenSaver";
  desktop.screensaver_active = true;
  // Without a first bus only the screensaver is asked.
  WorkstationLockProbe probe({std::nullopt, address_});
  {
    FakeDesktop served(address_, desktop);
    EXPECT_TRUE(probe.locked());
  }
  // The FakeDesktop has been destroyed and its name dropped, so the same probe now gets no answer
  // and reports not locked.
  EXPECT_FALSE(probe.locked());
}

// An environment variable set for a scope, for the programs started in it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied because the pointer from g_getenv may not survive the g_setenv that
    // follows.
    if (const char* old = g_getenv(name)) old_ = old;
    g_setenv(name, value.c_str(), TRUE);
  }
  ~ScopedEnv() {
    if (old_)
      g_setenv(name_, old_->c_str(), TRUE);
    else
      g_unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; string literals are passed
  // here.
  const char* name_;
  std::optional<std::string> old_;
};

// The real program with its real watcher: the desktop locks, the open workspace is
// locked with locked_windows and the page hears "session-locked" once.
TEST_F(WorkstationLock, TheProgramLocksWhenTheDesktopLocks) {
  using namespace std::chrono_literals;
  Desktop desktop;
  desktop.screensaver = "org.freedesktop.ScreenSaver";
  FakeDesktop served(address_, desktop);
  // No system bus: logind can't tell, so the screensaver decides.
  ScopedEnv system("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
  // Both variables are set before the program is started below, so it inherits them.
  ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", address_);
  test::TempDir xdg;
  test::PipeProcess pipe(xdg.path());
  const Json account = {
      {"organisation", "Salon"}, {"username", "Anna"}, {"password", "a quiet evening"}};
  pipe.ok("create_account", account);
  // The open account's id; app_status gives null here while the workspace is locked.
  const Json id = pipe.ok("app_status")["unlockedAccount"];
  ASSERT_TRUE(id.is_string());

  // The screensaver is off: a poll or more later the workspace is still open.
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(pipe.ok("app_status")["unlockedAccount"], id);

  desktop.screensaver_active = true;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // The loop ends at the first event or after 10 s; if no event came, the checks below fail.
  while (pipe.events().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    pipe.ok("app_status");
  }
  // Still locked a poll later: no second lock, no second event.
  std::this_thread::sleep_for(2500ms);
  // A null unlockedAccount means the workspace has been locked.
  EXPECT_TRUE(pipe.ok("app_status")["unlockedAccount"].is_null());
  EXPECT_EQ(pipe.events(),
            std::vector<Json>{Json::parse(R"({"event":"session-locked","payload":null})")});
  EXPECT_EQ(pipe.err("login_history"), "The app is locked. Log in again.");

  // The screensaver is turned off before the login, so the next poll finds the desktop unlocked.
  desktop.screensaver_active = false;
  pipe.ok("login", {{"accountId", id}, {"username", "Anna"}, {"password", "a quiet evening"}});
  std::vector<std::string> events;
  for (const Json& e : pipe.ok("login_history")) events.push_back(e["event"]);
  // The history lists the newest entry first: the account was created, then locked by the watcher,
  // then logged into.
  EXPECT_EQ(events, (std::vector<std::string>{"login", "locked_windows", "created"}));
  // The program is expected to exit with status 0.
  EXPECT_EQ(pipe.finish(), 0);
}

}  // namespace
}  // namespace tov
