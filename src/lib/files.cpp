/*
 * Wraps POSIX file calls so each failure becomes an Io AppError carrying errno's message.
 * write_file_synced and rename_file together give durable replacement: data is fsynced before
 * close, and a rename is followed by an fsync of the target's directory. The read and write loops
 * retry on EINTR.
 */
#include "lib/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tov {
namespace fs = std::filesystem;

bool entry_exists(const fs::path& p) {
  struct stat st {};
  // lstat does not follow links, so a dangling link still counts as existing.
  return ::lstat(p.c_str(), &st) == 0;
}

Result<std::string> read_whole_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(io_error_errno(errno));
  std::string data;
  // The size only sizes the reserve; reading runs until read returns 0, so a file that grows
  // meanwhile is still read to its end.
  if (struct stat st{}; ::fstat(fd, &st) == 0 && st.st_size > 0)
    data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved before close, which may overwrite it.
      const int err = errno;
      ::close(fd);
      return fail(io_error_errno(err));
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(io_error_errno(errno));
    }
    // write may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status write_file_synced(const fs::path& path, std::string_view bytes) {
  // O_NOFOLLOW makes a link at path fail to open rather than be written through; fchmod sets 0600
  // on an existing file too, since open's mode applies only on creation.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(io_error_errno(errno));
  Status written = [&]() -> Status {
    if (::fchmod(fd, 0600) != 0) return fail(io_error_errno(errno));
    TRY(write_all(fd, bytes));
    if (::fsync(fd) != 0) return fail(io_error_errno(errno));
    return {};
  }();
  // A close failure is reported only when every earlier step succeeded; an earlier error is
  // returned instead.
  if (::close(fd) != 0 && written) return fail(io_error_errno(errno));
  return written;
}

Status sync_directory(const fs::path& dir) {
  // An empty directory, as for a path without a parent, means the current directory.
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(io_error_errno(errno));
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0) return fail(io_error_errno(err));
  return {};
}

Status rename_file(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(io_error_errno(errno));
  // Without this the rename may be lost in a power cut after the caller moved on.
  return sync_directory(to.parent_path());
}

}  // namespace tov
