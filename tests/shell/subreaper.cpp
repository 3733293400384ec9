// Runs a command as a child subreaper and prints, one a line, how every process it reaps
// ended: "<pid> exit <status>" or "<pid> signal <number>". Processes orphaned below it
// (a program whose launcher was killed) are re-parented to it, so a test can learn the
// exit status of a program that some other process started. Ends when it has no child
// left.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s command [argument...]\n", argv[0]);
    return 2;
  }
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    std::perror("prctl");
    return 2;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    _exit(127);
  }
  std::printf("%d started\n", child);
  std::fflush(stdout);
  for (;;) {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, 0);
    if (pid < 0 && errno == EINTR) continue;
    if (pid < 0) return 0;
    if (WIFEXITED(status))
      std::printf("%d exit %d\n", pid, WEXITSTATUS(status));
    else
      std::printf("%d signal %d\n", pid, WTERMSIG(status));
    std::fflush(stdout);
  }
}
