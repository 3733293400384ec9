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
  if (struct stat st{}; ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    // Somebody else's folder is not private to us whatever its mode says: its owner can
    // change the mode, and rename or replace what we put in it.
    if (st.st_uid != ::geteuid()) return fail(io_error_errno(EPERM));
    // Only a mode that lets others in is changed: a directory that is already private
    // (0700, or stricter such as a read-only 0500) is left as it is, so a directory whose
    // mode can't be changed (a read-only file system, another owner) still starts.
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
      return fail(io_error_errno(errno));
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
