// Memory files that carry large texts between the shell and its helper in the web
// process, and what both sides tell the page of them. Header-only: the helper is a
// module of its own and links none of the program.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string_view>

namespace tov::shell {

// The largest request text either side takes, in a body or in a memory file.
inline constexpr std::size_t kRequestMax = std::size_t{1} << 30;

// Why a large call fails before it runs, as the page shows it.
inline constexpr char kTooLarge[] = "The call's arguments are too large.";
inline constexpr char kBusy[] =
    "The window is still busy with earlier large calls. Try again in a moment.";

// The size of `fd` when it is a memory file sealed against any change and holds 1 to
// `max` bytes, else 0: a text must not move under its reader, and a file the other side
// can still grow or write is not read at all.
inline std::size_t sealed_file_size(int fd,
                                    std::size_t max = std::numeric_limits<std::size_t>::max()) {
  const int seals = fcntl(fd, F_GET_SEALS);
  constexpr int kNeeded = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
  struct stat st {};
  if (seals < 0 || (seals & kNeeded) != kNeeded || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size <= 0 || static_cast<std::size_t>(st.st_size) > max)
    return 0;
  return static_cast<std::size_t>(st.st_size);
}

// Whether the sealed memory file `fd` holds exactly `parts`, one after the other.
inline bool holds_exactly(int fd, std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  struct stat st {};
  if (fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) != size) return false;
  if (size == 0) return true;
  void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) return false;
  const char* at = static_cast<const char*>(data);
  bool same = true;
  for (std::string_view part : parts) {
    if (!part.empty() && std::memcmp(at, part.data(), part.size()) != 0) same = false;
    at += part.size();
  }
  munmap(data, size);
  return same;
}

// A memory file holding `parts` one after the other, sealed against any change, or -1:
// its reader can trust that the text doesn't move while it reads, and that it is the
// text written here. Until the seals hold, any process of the same user can open the
// file through /proc and write to it; once they hold nobody can, so what it holds is
// compared with `parts` then, and a file that differs is never handed on.
inline int sealed_memory_file(const char* name, std::initializer_list<std::string_view> parts) {
  const int fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  for (std::string_view part : parts) {
    for (std::size_t done = 0; done < part.size();) {
      const ssize_t n = write(fd, part.data() + done, part.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(fd);
        return -1;
      }
      done += static_cast<std::size_t>(n);
    }
  }
  // A writable mapping that another process made meanwhile makes the sealing fail.
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0 ||
      !holds_exactly(fd, parts)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace tov::shell
