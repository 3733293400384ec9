// One running instance per user: a second launch hands its working directory and
// arguments to the running instance and ends.
//
// The running instance holds an exclusive lock (flock) on `instance.lock` and listens on
// the Unix socket `instance.sock`, both in a directory of its own under the per-user
// runtime directory ($XDG_RUNTIME_DIR, else the cache directory), owner-only (0700) and
// never a symbolic link. No abstract sockets: only this user can reach the socket.
//
// A launch that finds the lock taken connects, writes one hand-over message and waits
// until the running instance has read it (the connection closes), then ends with 0. When
// nobody answers on the socket, the launch starts as an ordinary instance of its own.
//
// Nothing here includes GTK; the window watches `listen_fd()` on its main loop.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

// The directory of the lock and the socket under the per-user runtime directory.
Result<std::filesystem::path> instance_dir();

class SingleInstance {
 public:
  enum class Role { Primary, HandedOver, Alone };

  // Takes the lock in `dir` (made owner-only when missing) or hands `mine` over to the
  // instance that holds it. Primary: this process is the running instance and listens.
  // HandedOver: the running instance has the message; end the process. Alone: no
  // running instance could be reached or the facility could not be set up; start
  // normally without it.
  static SingleInstance start(const std::filesystem::path& dir, const Handover& mine);
  // Without the facility (no runtime directory could be found).
  static SingleInstance alone() { return {Role::Alone, -1, -1}; }

  SingleInstance(SingleInstance&& other) noexcept;
  SingleInstance& operator=(SingleInstance&&) = delete;
  ~SingleInstance();

  Role role() const { return role_; }
  // The listening socket (non-blocking); -1 unless Primary.
  int listen_fd() const { return listen_fd_; }

 private:
  SingleInstance(Role role, int lock_fd, int listen_fd)
      : role_(role), lock_fd_(lock_fd), listen_fd_(listen_fd) {}

  Role role_;
  int lock_fd_;
  int listen_fd_;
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

}  // namespace tov::shell
