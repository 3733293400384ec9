#include "shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/data_dir.h"

namespace tov::shell {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTag = "tovarelle-handover-1";
constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.sock";

// How long a second launch waits for the running instance: to start listening (it does
// so right after taking the lock) and to read the hand-over.
constexpr auto kConnectPatience = std::chrono::milliseconds(1000);
constexpr int kReplyTimeoutMs = 5000;

// Makes `dir` if missing and insists that it is our own private directory, not a
// symbolic link or somebody else's.
bool prepare_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);  // the cache fallback may be missing
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return false;
  return (st.st_mode & 077) == 0 || ::chmod(dir.c_str(), 0700) == 0;
}

bool socket_address(const fs::path& path, sockaddr_un& addr) {
  addr = {};
  addr.sun_family = AF_UNIX;
  const std::string& p = path.native();
  if (p.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return true;
}

int listen_on(const fs::path& path) {
  sockaddr_un addr;
  if (!socket_address(path, addr)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  ::unlink(path.c_str());  // left by an instance that ended without cleaning up
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Connects to the running instance, writes the message and waits for the instance to
// close the connection, which it does once it has read everything.
bool hand_over(const fs::path& path, const Handover& mine) {
  sockaddr_un addr;
  if (!socket_address(path, addr)) return false;
  const auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
  for (;;) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      bool ok = write_all(fd, encode_handover(mine)) && ::shutdown(fd, SHUT_WR) == 0;
      if (ok) {
        pollfd p{fd, POLLIN, 0};
        char byte;
        ok = ::poll(&p, 1, kReplyTimeoutMs) == 1 && ::recv(fd, &byte, 1, 0) == 0;
      }
      ::close(fd);
      return ok;
    }
    ::close(fd);
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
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

Result<fs::path> instance_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return fs::path(runtime) / kAppIdentifier;
  // Without a runtime directory, the per-user cache directory serves, as GLib does.
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache && cache[0] == '/') return fs::path(cache) / kAppIdentifier;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return fs::path(home) / ".cache" / kAppIdentifier;
  return fail(io_error("no per-user runtime directory"));
}

SingleInstance SingleInstance::start(const fs::path& dir, const Handover& mine) {
  if (!prepare_dir(dir)) return {Role::Alone, -1, -1};
  const fs::path lock_path = dir / kLockName;
  const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return {Role::Alone, -1, -1};
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
    // Listen at once: a second launch that finds the lock taken waits only briefly.
    return {Role::Primary, lock_fd, listen_on(dir / kSocketName)};
  }
  const int err = errno;
  ::close(lock_fd);
  if (err == EWOULDBLOCK && hand_over(dir / kSocketName, mine)) return {Role::HandedOver, -1, -1};
  return {Role::Alone, -1, -1};
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : role_(other.role_), lock_fd_(other.lock_fd_), listen_fd_(other.listen_fd_) {
  other.lock_fd_ = other.listen_fd_ = -1;
}

SingleInstance::~SingleInstance() {
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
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
