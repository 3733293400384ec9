// One running instance per data folder: a second launch hands its working directory and
// arguments to the running instance and ends.
//
// The running instance holds an exclusive lock (flock) on `instance.lock` in the data
// folder itself, so that two processes never work on one folder whatever their runtime
// directories say. Once it is ready to serve, it listens on the Unix socket
// `instance.sock` in a directory of its own: under the per-user runtime directory
// ($XDG_RUNTIME_DIR), else under the cache directory when the runtime one is unusable
// (missing, a symbolic link, somebody else's, a path too long for a socket, something
// other than a socket where the socket goes). Owner-only (0700); no abstract sockets,
// only this user can reach the socket.
//
// A launch that finds the lock taken never becomes an instance of its own: it connects
// (retrying while the running instance is still starting), writes one hand-over message
// and waits for the running instance's acknowledgement, all within time limits. When
// that fails it is Refused, and the caller tells the user. Nor does a launch that can't
// take the lock at all (the lock is a directory, a symbolic link, somebody else's file):
// it could not tell whether another instance runs, so it is Unlocked and ends too. The
// lock is opened without following links, so a link's target is never created or locked.
//
// The running instance removes its socket when it stops serving (stop_listening), so an
// orderly exit leaves nothing in the runtime directory.
//
// Nothing here includes GTK; the hand-over server runs on GLib's default main context.
#pragma once

#include <glib.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "lib/app_error.h"

namespace tov::shell {

// What a second launch hands over. The running instance ignores the working directory
// and the arguments; the activation token (from XDG_ACTIVATION_TOKEN or
// DESKTOP_STARTUP_ID) lets it take the focus where the desktop prevents focus stealing.
struct Handover {
  std::string activation_token;
  std::string working_dir;
  std::vector<std::string> args;

  bool operator==(const Handover&) const = default;
};

// Fields separated by NUL bytes after a fixed tag. nullopt when the text is not a
// complete hand-over.
std::string encode_handover(const Handover& handover);
std::optional<Handover> decode_handover(std::string_view text);

// The running instance's answer once it has taken a hand-over; a connection closed
// without it was not served.
inline constexpr char kHandoverAck = 'y';

// The directory of the socket: the first usable of the runtime directory's and the cache
// directory's, made owner-only when missing. nullopt when neither can serve.
std::optional<std::filesystem::path> instance_dir();

// How long a second launch tries. `reply` bounds a connection to an instance that
// listens (connecting into a full queue, writing, waiting for the acknowledgement);
// `starting` bounds the wait for an instance that holds the lock but does not listen yet.
struct HandoverLimits {
  std::chrono::milliseconds reply{5000};
  std::chrono::milliseconds starting{30000};
};

class SingleInstance {
 public:
  enum class Role { Primary, HandedOver, Refused, Unlocked };

  // Takes the lock `lock_path` or hands `mine` over to the instance that holds it,
  // through the socket in `socket_dir`. Primary: this process is the running instance
  // (call `listen` once it can serve). HandedOver: the running instance has the message;
  // end the process. Refused: another instance holds the lock and could not be reached;
  // `why` says how. Unlocked: the lock could not be opened or taken (`why` says how), so
  // this process must not run as an instance either.
  static SingleInstance start(const std::filesystem::path& lock_path,
                              const std::optional<std::filesystem::path>& socket_dir,
                              const Handover& mine, HandoverLimits limits = {});

  SingleInstance(SingleInstance&& other) noexcept;
  SingleInstance& operator=(SingleInstance&&) = delete;
  ~SingleInstance();

  Role role() const { return role_; }
  const std::string& why() const { return why_; }

  // Primary only: binds and listens on the socket (non-blocking). -1 when there is no
  // socket directory or the socket can't be made; the lock still holds.
  int listen();
  int listen_fd() const { return listen_fd_; }
  // Closes the listening socket and removes it, unless another process has put a socket
  // of its own there since. The lock still holds. Done by the destructor too.
  void stop_listening();

 private:
  SingleInstance(Role role, int lock_fd, std::optional<std::filesystem::path> socket_dir,
                 std::string why = {})
      : role_(role), lock_fd_(lock_fd), socket_dir_(std::move(socket_dir)), why_(std::move(why)) {}

  Role role_;
  int lock_fd_;
  int listen_fd_ = -1;
  // The socket file as bound (device, inode, change time), to remove only that one.
  std::tuple<dev_t, ino_t, std::int64_t> socket_id_{};
  std::optional<std::filesystem::path> socket_dir_;
  std::string why_;
};

// Collects one hand-over from an accepted connection that delivers it in pieces.
class HandoverReader {
 public:
  static constexpr std::size_t kMaxBytes = 1 << 20;

  enum class State { More, Done, Broken };

  // Reads what the socket holds now. Done: the peer finished (the message is in
  // `handover()` when it was well formed). Broken: a read error or an oversize message.
  State read_from(int fd);
  std::optional<Handover> handover() const { return decode_handover(buffer_); }

 private:
  std::string buffer_;
};

// True when the peer of a connected Unix socket runs as this process's user.
bool peer_is_same_user(int fd);

// The running instance's side: accepts connections on the listening socket on the
// default main context and calls `on_handover` (on that context) for each complete
// hand-over. Bounded whatever the peers do: a connection that has not delivered within
// `idle` is closed, at most `max_open` are open at once (a new one closes the oldest),
// and when the process runs out of descriptors it closes the oldest or stops accepting
// for a moment rather than spin on a socket that stays readable.
class HandoverServer {
 public:
  struct Limits {
    std::chrono::milliseconds idle{3000};
    std::size_t max_open = 16;
    std::chrono::milliseconds pause{200};
  };

  HandoverServer(int listen_fd, std::function<void(const Handover&)> on_handover)
      : HandoverServer(listen_fd, std::move(on_handover), Limits{}) {}
  HandoverServer(int listen_fd, std::function<void(const Handover&)> on_handover, Limits limits);
  HandoverServer(const HandoverServer&) = delete;
  HandoverServer& operator=(const HandoverServer&) = delete;
  ~HandoverServer();

  std::size_t open_connections() const { return connections_.size(); }

 private:
  struct Connection {
    HandoverServer* server;
    int fd;
    HandoverReader reader;
    guint watch = 0;
    guint timer = 0;
  };

  void watch_listener();
  void accept_all();
  // Reads what `c` holds; answers and closes it once it is complete or broken. False
  // when it was closed.
  bool serve(Connection& c);
  void drop(Connection& c);

  int listen_fd_;
  std::function<void(const Handover&)> on_handover_;
  Limits limits_;
  std::list<Connection> connections_;
  guint listen_watch_ = 0;
  guint pause_timer_ = 0;
};

}  // namespace tov::shell
