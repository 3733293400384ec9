// Memory files that carry large texts between the shell and its helper in the web
// process. Header-only: the helper is a module of its own and links none of the program.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace tov::shell {

// A memory file holding `parts` one after the other, sealed against any change, or -1:
// its reader can trust that the text doesn't move while it reads.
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
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace tov::shell
