#include "support/restart.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app/startup.h"
#include "platform/data_dir.h"
#include "support/temp_dir.h"

namespace tov::test {

bool start_program(const std::filesystem::path& data_dir) {
  // setup_app finds its directory as <XDG_DATA_HOME>/<application id>.
  TempDir home;
  std::error_code ec;
  std::filesystem::create_directory_symlink(std::filesystem::absolute(data_dir),
                                            home / kAppIdentifier, ec);
  if (ec) return false;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    auto state = setup_app([](const std::string&, const Json&) {});
    // _exit: no exit handlers of the test process (they remove its directories).
    ::_exit(state ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tov::test
