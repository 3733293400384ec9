#include "shell/single_instance.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib-unix.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/data_dir.h"

namespace tov::shell {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kTag = "tovarelle-handover-1";
constexpr const char* kSocketName = "instance.sock";
constexpr int kListenBacklog = 64;
// Connections taken per wake-up of the listening socket, so that a flood of them leaves
// the main loop room for everything else.
constexpr int kAcceptBatch = 64;
constexpr auto kRetryPause = std::chrono::milliseconds(50);
// Descriptors left to the rest of the process: GLib makes one for many of its calls (the
// wakeup of each synchronous D-Bus call among them) and ends the process when it can't,
// and WebKit opens its own. Short of these, the server keeps no connection open.
constexpr long kSpareDescriptors = 32;

// How many more descriptors this process may open now (0 when even the count can't be
// taken, which needs one).
long free_descriptors() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY) return kSpareDescriptors;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return 0;
  long open = -1;  // the directory's own descriptor
  while (const dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.') ++open;
  ::closedir(dir);
  return static_cast<long>(limit.rlim_cur) - open;
}

bool socket_address(const fs::path& path, sockaddr_un& addr) {
  addr = {};
  addr.sun_family = AF_UNIX;
  const std::string& p = path.native();
  if (p.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return true;
}

// A directory can hold the socket when the socket's path fits an address, the directory
// is our own private one (made when missing; never a symbolic link or somebody else's),
// and nothing but a socket sits where the socket goes.
bool usable_dir(const fs::path& dir, bool make_parents) {
  sockaddr_un addr;
  if (!socket_address(dir / kSocketName, addr)) return false;
  if (make_parents) {
    std::error_code ec;
    fs::create_directories(dir.parent_path(), ec);
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return false;
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
  if (::lstat(addr.sun_path, &st) == 0) return S_ISSOCK(st.st_mode);
  return errno == ENOENT;
}

int listen_on(const fs::path& path) {
  sockaddr_un addr;
  if (!socket_address(path, addr)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  // A socket left by an instance that ended without cleaning up; anything else there is
  // not ours to remove.
  if (struct stat st{}; ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
    ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, kListenBacklog) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, remaining_ms(deadline));
    if (n < 0 && errno == EINTR) continue;
    return n == 1;
  }
}

enum class Attempt {
  Done,          // the running instance acknowledged the hand-over
  NotListening,  // no socket, or nobody listens on it: the instance is still starting
  Busy,          // its queue is full, or it closed the connection without serving it
  Silent,        // connected, but no acknowledgement in time: stopped or hung
};

Attempt try_hand_over(const sockaddr_un& addr, const std::string& message,
                      std::chrono::milliseconds limit) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Attempt::Busy;
  int rc;
  do rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    ::close(fd);
    return err == EAGAIN ? Attempt::Busy : Attempt::NotListening;
  }
  const auto deadline = Clock::now() + limit;
  auto finish = [fd](Attempt a) {
    ::close(fd);
    return a;
  };
  std::string_view rest = message;
  while (!rest.empty()) {
    const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n > 0) {
      rest.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
    } else if (n < 0 && errno == EAGAIN) {
      if (!wait_for(fd, POLLOUT, deadline)) return finish(Attempt::Silent);
    } else {
      return finish(Attempt::Busy);
    }
  }
  ::shutdown(fd, SHUT_WR);
  for (;;) {
    if (!wait_for(fd, POLLIN, deadline)) return finish(Attempt::Silent);
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return finish(n == 1 && byte == kHandoverAck ? Attempt::Done : Attempt::Busy);
  }
}

// The lock file itself, never a link's target (O_NOFOLLOW: a link is refused, not
// followed, so its target is neither created nor locked). O_NONBLOCK: opening a FIFO put
// there must not hang. Read-only is enough for flock, and opens a lock file that isn't
// writable too. Only a regular file of this user's will do: anything else could be held
// or swapped by somebody who isn't an instance of ours.
int open_lock(const fs::path& path, std::string& why) {
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    why = path.native() + " can't be opened: " + std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    why = path.native() + " is not a regular file";
  else if (st.st_uid != ::getuid())
    why = path.native() + " belongs to another user";
  else
    return fd;
  ::close(fd);
  return -1;
}

// An inode number can be taken again at once by the next file made; with the change time
// beside it, one socket file is told from another made in its place.
std::tuple<dev_t, ino_t, std::int64_t> file_id(const struct stat& st) {
  return {st.st_dev, st.st_ino, std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

std::string seconds(std::chrono::milliseconds ms) {
  return std::to_string((ms.count() + 999) / 1000) + " s";
}

}  // namespace

std::string encode_handover(const Handover& h) {
  std::string out(kTag);
  for (std::string_view field :
       {std::string_view(h.activation_token), std::string_view(h.working_dir)}) {
    out += '\0';
    out += field;
  }
  for (const std::string& arg : h.args) {
    out += '\0';
    out += arg;
  }
  return out;
}

std::optional<Handover> decode_handover(std::string_view text) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\0', start);
    fields.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (fields.size() < 3 || fields[0] != kTag) return std::nullopt;
  return Handover{
      std::move(fields[1]),
      std::move(fields[2]),
      {std::make_move_iterator(fields.begin() + 3), std::make_move_iterator(fields.end())}};
}

std::optional<fs::path> instance_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/' && usable_dir(fs::path(runtime) / kAppIdentifier, false))
    return fs::path(runtime) / kAppIdentifier;
  // Without a usable runtime directory, the per-user cache directory serves, as GLib's
  // does.
  fs::path cache;
  if (const char* c = std::getenv("XDG_CACHE_HOME"); c && c[0] == '/')
    cache = c;
  else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    cache = fs::path(home) / ".cache";
  else
    return std::nullopt;
  if (usable_dir(cache / kAppIdentifier, true)) return cache / kAppIdentifier;
  return std::nullopt;
}

SingleInstance SingleInstance::start(const fs::path& lock_path,
                                     const std::optional<fs::path>& socket_dir,
                                     const Handover& mine, HandoverLimits limits) {
  std::string why;
  const int lock_fd = open_lock(lock_path, why);
  if (lock_fd < 0) return {Role::Unlocked, -1, std::nullopt, std::move(why)};
  auto take_lock = [lock_fd] {
    int rc;
    do rc = ::flock(lock_fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
  };
  if (take_lock()) return {Role::Primary, lock_fd, socket_dir};
  if (errno != EWOULDBLOCK) {
    why = lock_path.native() + " can't be locked: " + std::strerror(errno);
    ::close(lock_fd);
    return {Role::Unlocked, -1, std::nullopt, std::move(why)};
  }
  auto refused = [lock_fd](std::string why) {
    ::close(lock_fd);
    return SingleInstance(Role::Refused, -1, std::nullopt, std::move(why));
  };
  sockaddr_un addr;
  if (!socket_dir || !socket_address(*socket_dir / kSocketName, addr))
    return refused("no usable directory for the hand-over socket");

  const std::string message = encode_handover(mine);
  const auto give_up = Clock::now() + limits.starting;
  std::optional<Clock::time_point> busy_since;
  for (;;) {
    switch (try_hand_over(addr, message, limits.reply)) {
      case Attempt::Done:
        ::close(lock_fd);
        return {Role::HandedOver, -1, std::nullopt};
      case Attempt::Silent:
        return refused("it did not answer within " + seconds(limits.reply));
      case Attempt::Busy:
        if (!busy_since) busy_since = Clock::now();
        if (Clock::now() - *busy_since >= limits.reply)
          return refused("it took no connection within " + seconds(limits.reply));
        break;
      case Attempt::NotListening:
        busy_since.reset();
        if (Clock::now() >= give_up)
          return refused("it did not start listening within " + seconds(limits.starting));
        break;
    }
    std::this_thread::sleep_for(kRetryPause);
    // The running instance may have ended meanwhile (a failed start, a closed window).
    if (take_lock()) return {Role::Primary, lock_fd, socket_dir};
  }
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : role_(other.role_),
      lock_fd_(other.lock_fd_),
      listen_fd_(other.listen_fd_),
      socket_id_(other.socket_id_),
      socket_dir_(std::move(other.socket_dir_)),
      why_(std::move(other.why_)) {
  other.lock_fd_ = other.listen_fd_ = -1;
}

SingleInstance::~SingleInstance() {
  stop_listening();
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

int SingleInstance::listen() {
  if (role_ == Role::Primary && listen_fd_ < 0 && socket_dir_) {
    const fs::path path = *socket_dir_ / kSocketName;
    listen_fd_ = listen_on(path);
    if (struct stat st{}; listen_fd_ >= 0 && ::lstat(path.c_str(), &st) == 0)
      socket_id_ = file_id(st);
  }
  return listen_fd_;
}

void SingleInstance::stop_listening() {
  if (listen_fd_ < 0) return;
  ::close(std::exchange(listen_fd_, -1));
  // An instance of another data folder that shares the runtime directory may have bound
  // its own socket at this path since; that one stays.
  const fs::path path = *socket_dir_ / kSocketName;
  if (struct stat st{};
      ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && file_id(st) == socket_id_)
    ::unlink(path.c_str());
}

HandoverReader::State HandoverReader::read_from(int fd) {
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n == 0) return State::Done;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? State::More : State::Broken;
    }
    if (buffer_.size() + static_cast<std::size_t>(n) > kMaxBytes) return State::Broken;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

bool peer_is_same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

}  // namespace tov::shell

namespace tov::shell {

HandoverServer::HandoverServer(int listen_fd, std::function<void(const Handover&)> on_handover,
                               Limits limits)
    : listen_fd_(listen_fd), on_handover_(std::move(on_handover)), limits_(limits) {
  watch_listener();
}

HandoverServer::~HandoverServer() {
  if (listen_watch_) g_source_remove(listen_watch_);
  if (pause_timer_) g_source_remove(pause_timer_);
  while (!connections_.empty()) drop(connections_.front());
}

void HandoverServer::watch_listener() {
  listen_watch_ = g_unix_fd_add(
      listen_fd_, G_IO_IN,
      +[](int, GIOCondition, gpointer self) -> gboolean {
        auto* server = static_cast<HandoverServer*>(self);
        server->accept_all();
        return server->listen_watch_ ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      this);
}

void HandoverServer::accept_all() {
  for (int i = 0; i < kAcceptBatch; ++i) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM) return;
      // Out of descriptors: every waiting connection gives its own back, and the socket is
      // left alone for a moment (it stays readable, and watching it would only spin).
      while (!connections_.empty()) drop(connections_.front());
      listen_watch_ = 0;  // the watch's callback removes it
      pause_timer_ = g_timeout_add(
          static_cast<guint>(limits_.pause.count()),
          +[](gpointer self) -> gboolean {
            auto* server = static_cast<HandoverServer*>(self);
            server->pause_timer_ = 0;
            server->watch_listener();
            return G_SOURCE_REMOVE;
          },
          this);
      return;
    }
    if (!peer_is_same_user(fd)) {
      ::close(fd);
      continue;
    }
    if (connections_.size() >= limits_.max_open) drop(connections_.front());
    Connection& c = connections_.emplace_back(Connection{this, fd, {}});
    if (!serve(c)) continue;  // it had all of its message in already
    // Near the descriptor limit a connection is served only when its message is in: one
    // left open could take the descriptor that GLib or WebKit needs next. A second
    // launch that wrote too late tries again.
    if (free_descriptors() < kSpareDescriptors) {
      drop(c);
      continue;
    }
    c.watch = g_unix_fd_add(
        fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
        +[](int, GIOCondition, gpointer data) -> gboolean {
          auto& c = *static_cast<Connection*>(data);
          if (c.server->serve(c)) return G_SOURCE_CONTINUE;
          return G_SOURCE_REMOVE;
        },
        &c);
    c.timer = g_timeout_add(
        static_cast<guint>(limits_.idle.count()),
        +[](gpointer data) -> gboolean {
          auto& c = *static_cast<Connection*>(data);
          c.timer = 0;
          c.server->drop(c);
          return G_SOURCE_REMOVE;
        },
        &c);
  }
}

bool HandoverServer::serve(Connection& c) {
  const auto state = c.reader.read_from(c.fd);
  if (state == HandoverReader::State::More) return true;
  if (auto h = c.reader.handover(); state == HandoverReader::State::Done && h) {
    on_handover_(*h);
    ::send(c.fd, &kHandoverAck, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  drop(c);
  return false;
}

void HandoverServer::drop(Connection& c) {
  if (c.watch) g_source_remove(c.watch);
  if (c.timer) g_source_remove(c.timer);
  ::close(c.fd);
  connections_.remove_if([&](const Connection& other) { return &other == &c; });
}

}  // namespace tov::shell
