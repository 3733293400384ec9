#include "lib/error_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lib/clock.h"
#include "lib/files.h"
#include "lib/text.h"

namespace tov {
namespace {

// Process-lifetime globals: never destroyed, so no static destructor can race a worker
// or the lock watcher that is still appending while the process ends.
struct LogGlobals {
  std::mutex log_mutex;
  std::once_flag dir_once;
  std::optional<std::filesystem::path> dir;
};
LogGlobals& globals() {
  static LogGlobals* g = new LogGlobals;
  return *g;
}

// A log is a regular file of its own: never a link (whose target would get the history),
// nor a FIFO or a device, which could hold LOG_LOCK for good.
int open_regular(const std::filesystem::path& file, int flags) {
  const int fd = ::open(file.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool append_line(const std::filesystem::path& file, std::string line) {
  int fd = open_regular(file, O_RDWR | O_CREAT | O_APPEND);
  if (fd < 0) return false;
  // A last line cut short (a crash mid-append, an edit by hand) has no line feed: the new
  // entry starts a line of its own instead of joining it, which would spoil both.
  struct stat st {};
  char last = '\n';
  if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 &&
      last != '\n')
    line.insert(line.begin(), '\n');
  const bool ok = write_all(fd, line).has_value();
  return ::close(fd) == 0 && ok;
}

void rewrite(const std::filesystem::path& file, std::string_view content) {
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  // Created afresh: whatever stands at the name (one left by a crash mid-rewrite, or a
  // link planted there) is removed first, never written through.
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(tmp.c_str(), kFlags, 0600);
  if (fd < 0 && errno == EEXIST && ::unlink(tmp.c_str()) == 0)
    fd = ::open(tmp.c_str(), kFlags, 0600);
  if (fd < 0) return;
  bool ok = write_all(fd, content) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) ::unlink(tmp.c_str());
}

}  // namespace

void set_data_dir(const std::filesystem::path& dir) {
  std::call_once(globals().dir_once, [&] { globals().dir = dir; });
}

std::optional<std::filesystem::path> data_dir() {
  return globals().dir;
}

std::mutex& log_lock() {
  return globals().log_mutex;
}

std::optional<std::string> read_utf8_file(const std::filesystem::path& file) {
  const int fd = open_regular(file, O_RDONLY);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

void append_jsonl(const std::filesystem::path& file, const Json& record) {
  std::lock_guard lock(log_lock());
  // Invalid UTF-8 in a text (a message from a damaged file) becomes U+FFFD: the entry is
  // still written, and the file stays readable as UTF-8.
  std::string line = to_compact(record);
  line += '\n';
  if (!append_line(file, std::move(line))) return;

  std::optional<std::string> text = read_utf8_file(file);
  if (!text) return;
  std::vector<std::string_view> lines = split_lines(*text);
  if (lines.size() <= kMaxLogLines) return;
  std::string kept;
  for (std::size_t i = lines.size() - kKeepLines; i < lines.size(); ++i) {
    kept.append(lines[i]);
    kept += '\n';
  }
  rewrite(file, kept);
}

void append_error_entry(std::string_view source, std::string_view message,
                        const std::optional<std::string>& detail) {
  std::optional<std::filesystem::path> dir = data_dir();
  if (!dir) return;
  Json entry = {{"at", now_millis()}, {"source", source}, {"message", message}};
  if (detail) entry["detail"] = *detail;
  append_jsonl(*dir / "errors.jsonl", entry);
}

std::string error_to_ui(const AppError& error) {
  std::string text = error.display();
  if (error.kind != AppError::Kind::Msg) append_error_entry("backend", text);
  return text;
}

}  // namespace tov
