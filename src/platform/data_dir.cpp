#include "platform/data_dir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tov {

Result<std::filesystem::path> resolve_data_dir() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
      const passwd* pw = getpwuid(getuid());
      home = pw ? pw->pw_dir : nullptr;
    }
    if (!home || home[0] != '/') return fail(user_error("The data directory cannot be found."));
    base = std::filesystem::path(home) / ".local" / "share";
  }
  return base / kAppIdentifier;
}

Status create_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) {
    if (chmod(dir.c_str(), 0700) != 0) return fail(io_error_errno(errno));
    return {};
  }
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec) return fail(io_error(ec));
  }
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(io_error_errno(errno));
  return {};
}

}  // namespace tov
