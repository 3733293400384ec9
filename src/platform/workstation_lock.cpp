/*
 * Tells whether the workstation is locked by asking D-Bus services synchronously over two private
 * connections, one to the system bus and one to the session bus. Each Bus opens its connection
 * lazily on its first call, retries after a failed connect and drops a connection once it has
 * closed. locked() asks logind's LockedHint first and falls back to the screensaver services'
 * GetActive. Any bus, service or reply that can't answer yields no value, which locked() counts as
 * not locked. The bus addresses are found once, at construction.
 */
#include "platform/workstation_lock.h"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

namespace tov {
namespace {

// Deleters that let unique_ptr release GIO references when a connection or reply goes.
struct ObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using ConnectionPtr = std::unique_ptr<GDBusConnection, ObjectUnref>;
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// A private connection per bus, not GIO's shared singleton: the singleton ends the
// process when its bus goes away, and GTK shares it.
class Bus {
 public:
  explicit Bus(std::optional<std::string> address) : address_(std::move(address)) {}

  // Calls method and returns its reply of `reply_type`, or null when the bus, the
  // service or the call fails. A closed connection is dropped and made again next time.
  VariantPtr call(const char* service, const char* path, const char* interface, const char* method,
                  GVariant* args, const GVariantType* reply_type) {
    GDBusConnection* c = connection();
    if (!c) {
      // A call that never reaches the bus still consumes `args`: the floating variant from
      // g_variant_new is sunk and released, so it does not leak.
      if (args) g_variant_unref(g_variant_ref_sink(args));
      return nullptr;
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        c, service, path, interface, method, args, reply_type, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        WorkstationLockProbe::kCallTimeoutMs, nullptr, &error);
    // The error's text is not kept: a failed call only yields a null reply.
    if (error) g_error_free(error);
    // A connection closed by its bus going away is dropped here, so the next call connects again.
    if (g_dbus_connection_is_closed(c)) connection_.reset();
    return VariantPtr(reply);
  }

 private:
  GDBusConnection* connection() {
    // Without an address the bus is skipped and every call returns null. A failed connect leaves
    // connection_ empty, so the next call tries again.
    if (connection_ || !address_) return connection_.get();
    GError* error = nullptr;
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address_->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (error) g_error_free(error);
    // Losing this bus must not end the process.
    if (c) g_dbus_connection_set_exit_on_close(c, FALSE);
    connection_.reset(c);
    return c;
  }

  std::optional<std::string> address_;
  ConnectionPtr connection_;
};

std::optional<std::string> system_bus_address() {
  // DBUS_SYSTEM_BUS_ADDRESS or the well-known socket; GIO never autolaunches this bus.
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (error) g_error_free(error);
  // No address known: the system bus is never asked.
  if (!address) return std::nullopt;
  std::string result = address;
  g_free(address);
  return result;
}

std::optional<std::string> session_bus_address() {
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env && *env) return env;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return std::nullopt;
  const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
  std::error_code ec;
  // Only an existing socket at $XDG_RUNTIME_DIR/bus is used; anything else skips the session bus.
  if (std::filesystem::status(socket, ec).type() != std::filesystem::file_type::socket)
    return std::nullopt;
  // The path is escaped as the D-Bus address syntax needs.
  gchar* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string result = std::string("unix:path=") + escaped;
  g_free(escaped);
  return result;
}

// Reads the reply's first tuple member; `boxed` unwraps the variant that Properties.Get returns as
// (v). A member that is not a boolean gives no value.
std::optional<bool> read_bool(const VariantPtr& reply, bool boxed) {
  if (!reply) return std::nullopt;
  GVariant* child = g_variant_get_child_value(reply.get(), 0);
  if (boxed) {
    GVariant* inner = g_variant_get_variant(child);
    g_variant_unref(child);
    child = inner;
  }
  std::optional<bool> value;
  if (g_variant_is_of_type(child, G_VARIANT_TYPE_BOOLEAN)) value = g_variant_get_boolean(child);
  g_variant_unref(child);
  return value;
}

}  // namespace

struct WorkstationLockProbe::Impl {
  Bus system;
  Bus session;
};

WorkstationLockProbe::WorkstationLockProbe()
    : WorkstationLockProbe(Buses{system_bus_address(), session_bus_address()}) {}

WorkstationLockProbe::WorkstationLockProbe(Buses buses)
    : impl_(std::make_unique<Impl>(
          Impl{Bus(std::move(buses.system)), Bus(std::move(buses.session))})) {}

WorkstationLockProbe::~WorkstationLockProbe() = default;

std::optional<bool> WorkstationLockProbe::logind_locked_hint() {
  // "auto" is the caller's session or, for a program started outside one (a desktop
  // launching apps in their own scopes), the user's graphical session.
  VariantPtr reply = impl_->system.call(
      "org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
      "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.freedesktop.login1.Session", "LockedHint"), G_VARIANT_TYPE("(v)"));
  return read_bool(reply, /*boxed=*/true);
}

std::optional<bool> WorkstationLockProbe::screensaver_active() {
  static constexpr struct {
    const char* service;
    const char* path;
  } kScreensavers[] = {
      {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
      {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
  };
  // The first service that answers with a boolean decides: when the freedesktop one answers false,
  // the GNOME one is not asked.
  for (const auto& s : kScreensavers) {
    VariantPtr reply = impl_->session.call(s.service, s.path, s.service, "GetActive", nullptr,
                                           G_VARIANT_TYPE("(b)"));
    if (std::optional<bool> active = read_bool(reply, /*boxed=*/false)) return active;
  }
  return std::nullopt;
}

bool WorkstationLockProbe::locked() {
  // A logind answer decides even when it is false; the screensaver is asked only when logind gives
  // nothing.
  if (std::optional<bool> hint = logind_locked_hint()) return *hint;
  return screensaver_active().value_or(false);
}

}  // namespace tov
