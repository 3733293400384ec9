// The cause of a failure that SQLite does not pass on.
//
// Some operations (SQLCipher's re-key) end without returning the result code of the file
// operation that stopped them, so "the disk is full" would be lost. Connections opened
// through `kWatchedVfs` hand every file operation to the VFS that is the default at the
// time of the open; an IoWatch on the calling thread remembers the first one that failed.
#pragma once

#include <sqlite3.h>

namespace tov {

// The name to give sqlite3_open_v2; registered on the first call of watched_vfs().
inline constexpr const char* kWatchedVfs = "tovarelle-watched";
const char* watched_vfs();

// While it lives, the first failing file operation of this thread's watched connections
// is kept. Watches don't nest.
class IoWatch {
 public:
  IoWatch();
  ~IoWatch();
  IoWatch(const IoWatch&) = delete;
  IoWatch& operator=(const IoWatch&) = delete;

  // SQLITE_OK when nothing failed, else the (extended) result code of the first failure.
  int first_failure() const { return first_failure_; }

  // Internal: called by the VFS for each failed operation.
  void saw(int rc) {
    if (first_failure_ == SQLITE_OK) first_failure_ = rc;
  }

 private:
  int first_failure_ = SQLITE_OK;
};

}  // namespace tov
