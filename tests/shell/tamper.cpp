// Preloaded (LD_PRELOAD) into the program and its web process by the window tests: it
// stands in for another process of the same user that writes to a memory file after it
// was written and before it is sealed, as any such process can through /proc. When a
// memory file named tovarelle-request (tovarelle-answer) is about to be sealed, the file
// is opened afresh through /proc/self/fd, as such a process would open it through
// /proc/<pid>/fd, and TOVARELLE_TAMPER_REQUEST (TOVARELLE_TAMPER_ANSWER) is written over
// its start. Each change is said on stderr.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void tamper(int fd) {
  char link[256] = {};
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (readlink(self.c_str(), link, sizeof link - 1) < 0) return;
  const char* text = nullptr;
  if (std::strncmp(link, "/memfd:tovarelle-request", 24) == 0)
    text = std::getenv("TOVARELLE_TAMPER_REQUEST");
  else if (std::strncmp(link, "/memfd:tovarelle-answer", 23) == 0)
    text = std::getenv("TOVARELLE_TAMPER_ANSWER");
  if (!text || !*text) return;
  const int other = open(self.c_str(), O_WRONLY | O_CLOEXEC);
  if (other < 0) return;
  const auto size = static_cast<ssize_t>(std::strlen(text));
  if (pwrite(other, text, static_cast<size_t>(size), 0) == size)
    std::fprintf(stderr, "tamper: wrote over %s in process %d\n", link + 1, getpid());
  close(other);
}

using Fcntl = int (*)(int, int, ...);

int forward(const char* name, int fd, int cmd, void* arg) {
  static Fcntl real_fcntl = reinterpret_cast<Fcntl>(dlsym(RTLD_NEXT, "fcntl"));
  static Fcntl real_fcntl64 = reinterpret_cast<Fcntl>(dlsym(RTLD_NEXT, "fcntl64"));
  if (cmd == F_ADD_SEALS) tamper(fd);
  const Fcntl real = std::strcmp(name, "fcntl64") == 0 && real_fcntl64 ? real_fcntl64 : real_fcntl;
  return real(fd, cmd, arg);
}

}  // namespace

// Every command of fcntl takes no argument, an int or a pointer: passed on as a pointer,
// which the calling convention carries the same way.
extern "C" int fcntl(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return forward("fcntl", fd, cmd, arg);
}

extern "C" int fcntl64(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return forward("fcntl64", fd, cmd, arg);
}
