/*
 * Wraps the platform's SQLite VFS in a shim that forwards every call, but first asks the owning
 * FaultVfs, through allow(), whether a write, truncate, sync, delete or open may go on; reads,
 * locks and queries are never counted. The constructor builds the shim's sqlite3_vfs with the real
 * VFS pointer stored just past it and the FaultVfs in pAppData, then registers it as the default.
 * Each opened file is a ShimFile, and the real file sits in the same allocation. arm() resets the
 * counters that allow() advances. allow() decides, by mode, whether a call passes, fails with
 * failure()'s code, or ends the process.
 */
#include "support/fault_vfs.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace tov::test {
namespace {

// Our file: SQLite allocates szOsFile bytes; the real file lives right behind ours.
struct ShimFile {
  sqlite3_file base;
  // Copied from the VFS's pAppData at open, so each file method reaches the counters without a
  // global.
  FaultVfs* owner;
  // Points into the same SQLite allocation, just past this struct; see x_open.
  sqlite3_file* real;
};

FaultVfs* owner_of(sqlite3_vfs* vfs) {
  return static_cast<FaultVfs*>(vfs->pAppData);
}
sqlite3_vfs* real_of(sqlite3_vfs* vfs) {
  // Reads the pointer the constructor wrote in the extra slot after the struct, since pAppData is
  // already taken by the FaultVfs.
  return static_cast<sqlite3_vfs*>(reinterpret_cast<void**>(vfs + 1)[0]);
}
ShimFile* shim(sqlite3_file* f) {
  return reinterpret_cast<ShimFile*>(f);
}
sqlite3_file* real(sqlite3_file* f) {
  return shim(f)->real;
}

int x_close(sqlite3_file* f) {
  // Closes the real file only if its open gave it methods.
  int rc = real(f)->pMethods ? real(f)->pMethods->xClose(real(f)) : SQLITE_OK;
  return rc;
}
int x_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
  return real(f)->pMethods->xRead(real(f), buf, n, off);
}
int x_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
  // A refused write never reaches the file; with FailOnce at 3, the third mutating call answers
  // the error and the fourth is written.
  if (!shim(f)->owner->allow(true)) return shim(f)->owner->failure(SQLITE_IOERR_WRITE);
  return real(f)->pMethods->xWrite(real(f), buf, n, off);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (!shim(f)->owner->allow(true)) return shim(f)->owner->failure(SQLITE_IOERR_TRUNCATE);
  return real(f)->pMethods->xTruncate(real(f), size);
}
int x_sync(sqlite3_file* f, int flags) {
  if (!shim(f)->owner->allow(true)) return shim(f)->owner->failure(SQLITE_IOERR_FSYNC);
  return real(f)->pMethods->xSync(real(f), flags);
}
int x_file_size(sqlite3_file* f, sqlite3_int64* size) {
  return real(f)->pMethods->xFileSize(real(f), size);
}
int x_lock(sqlite3_file* f, int level) {
  return real(f)->pMethods->xLock(real(f), level);
}
int x_unlock(sqlite3_file* f, int level) {
  return real(f)->pMethods->xUnlock(real(f), level);
}
int x_check_reserved(sqlite3_file* f, int* out) {
  return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int x_file_control(sqlite3_file* f, int op, void* arg) {
  return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int x_sector_size(sqlite3_file* f) {
  return real(f)->pMethods->xSectorSize(real(f));
}
int x_device_characteristics(sqlite3_file* f) {
  return real(f)->pMethods->xDeviceCharacteristics(real(f));
}

// Version 1 methods only: no WAL (the program uses a rollback journal) and no mmap, so
// every byte goes through x_write.
const sqlite3_io_methods kMethods = {
    1,
    x_close,
    x_read,
    x_write,
    x_truncate,
    x_sync,
    x_file_size,
    x_lock,
    x_unlock,
    x_check_reserved,
    x_file_control,
    x_sector_size,
    x_device_characteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

int x_open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* out_flags) {
  ShimFile* s = shim(f);
  s->base.pMethods = nullptr;
  s->owner = owner_of(vfs);
  // szOsFile was sized as ShimFile plus the real VFS's file size, so the real file fits right
  // behind ours.
  s->real = reinterpret_cast<sqlite3_file*>(s + 1);
  // An open counts as a step but not as a mutation, so only Exit mode can stop it. A refused open
  // leaves pMethods null, so SQLite has nothing to close.
  if (!s->owner->allow(false)) return SQLITE_CANTOPEN;
  sqlite3_vfs* r = real_of(vfs);
  int rc = r->xOpen(r, name, s->real, flags, out_flags);
  // Even a failed open may need its close; give SQLite our methods whenever the real
  // file got some.
  if (s->real->pMethods) s->base.pMethods = &kMethods;
  return rc;
}
int x_delete(sqlite3_vfs* vfs, const char* name, int sync_dir) {
  if (!owner_of(vfs)->allow(true)) return SQLITE_IOERR_DELETE;
  return real_of(vfs)->xDelete(real_of(vfs), name, sync_dir);
}
int x_access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  return real_of(vfs)->xAccess(real_of(vfs), name, flags, out);
}
int x_full_pathname(sqlite3_vfs* vfs, const char* name, int n, char* out) {
  return real_of(vfs)->xFullPathname(real_of(vfs), name, n, out);
}
void* x_dl_open(sqlite3_vfs* vfs, const char* name) {
  return real_of(vfs)->xDlOpen(real_of(vfs), name);
}
void x_dl_error(sqlite3_vfs* vfs, int n, char* out) {
  real_of(vfs)->xDlError(real_of(vfs), n, out);
}
void (*x_dl_sym(sqlite3_vfs* vfs, void* h, const char* sym))(void) {
  return real_of(vfs)->xDlSym(real_of(vfs), h, sym);
}
void x_dl_close(sqlite3_vfs* vfs, void* h) {
  real_of(vfs)->xDlClose(real_of(vfs), h);
}
int x_randomness(sqlite3_vfs* vfs, int n, char* out) {
  return real_of(vfs)->xRandomness(real_of(vfs), n, out);
}
int x_sleep(sqlite3_vfs* vfs, int us) {
  return real_of(vfs)->xSleep(real_of(vfs), us);
}
int x_current_time(sqlite3_vfs* vfs, double* out) {
  return real_of(vfs)->xCurrentTime(real_of(vfs), out);
}
int x_get_last_error(sqlite3_vfs* vfs, int n, char* out) {
  return real_of(vfs)->xGetLastError(real_of(vfs), n, out);
}
int x_current_time_i64(sqlite3_vfs* vfs, sqlite3_int64* out) {
  return real_of(vfs)->xCurrentTimeInt64(real_of(vfs), out);
}

}  // namespace

FaultVfs::FaultVfs() {
  sqlite3_initialize();
  real_ = sqlite3_vfs_find(nullptr);
  // SQLite keeps the registered pointer; the real VFS's pointer rides right behind the
  // struct, where the static shims find it.
  static_assert(sizeof(sqlite3_vfs) % alignof(void*) == 0);
  // calloc zeroes every method slot the code below does not set, and leaves room for one pointer
  // after the struct.
  vfs_ = static_cast<sqlite3_vfs*>(std::calloc(1, sizeof(sqlite3_vfs) + sizeof(void*)));
  reinterpret_cast<void**>(vfs_ + 1)[0] = real_;
  sqlite3_vfs& v = *vfs_;
  v.iVersion = 2;
  // Makes SQLite allocate room for both files in the one block that x_open splits.
  v.szOsFile = static_cast<int>(sizeof(ShimFile)) + real_->szOsFile;
  v.mxPathname = real_->mxPathname;
  v.zName = "tovarelle-fault";
  v.pAppData = this;
  v.xOpen = x_open;
  v.xDelete = x_delete;
  v.xAccess = x_access;
  v.xFullPathname = x_full_pathname;
  v.xDlOpen = x_dl_open;
  v.xDlError = x_dl_error;
  v.xDlSym = x_dl_sym;
  v.xDlClose = x_dl_close;
  v.xRandomness = x_randomness;
  v.xSleep = x_sleep;
  v.xCurrentTime = x_current_time;
  v.xGetLastError = x_get_last_error;
  v.xCurrentTimeInt64 = x_current_time_i64;
  // Becoming the default is what routes connections opened without a named VFS through the shim.
  sqlite3_vfs_register(vfs_, /*makeDflt=*/1);
}

FaultVfs::~FaultVfs() {
  sqlite3_vfs_unregister(vfs_);
  // Restores the platform VFS as default; unregistering the shim alone would leave the default to
  // whatever SQLite picks next.
  sqlite3_vfs_register(real_, /*makeDflt=*/1);
  std::free(vfs_);
}

void FaultVfs::arm(Mode mode, std::uint64_t at, int code) {
  // The mode drops to Count first and takes the new mode last, so an allow() that runs in between
  // only counts and cannot fire against half-reset counters.
  mode_ = Mode::Count;
  code_ = code;
  mutations_ = 0;
  steps_ = 0;
  fired_ = false;
  at_ = at;
  mode_ = mode;
}

bool FaultVfs::allow(bool mutation) {
  const std::uint64_t step = ++steps_;
  // Non-mutating calls read the mutation count without advancing it, so FailOnce and FailFromOn
  // number writes, syncs, truncates and deletes only.
  const std::uint64_t n = mutation ? ++mutations_ : mutations_.load();
  switch (mode_.load()) {
    case Mode::Count:
      return true;
    case Mode::Exit:
      // Exit numbers all steps, opens included. With at 2, an open followed by a write ends the
      // process before the write.
      if (step == at_) ::_exit(kExitCode);
      return true;
    case Mode::FailOnce:
      if (!mutation || n != at_) return true;
      break;
    case Mode::FailFromOn:
      // With at 3, mutating calls 3, 4, 5 and on all fail, while opens still pass.
      if (!mutation || n < at_) return true;
      break;
  }
  // Reached only when a fault is injected, and fired() then reports it until the next arm().
  fired_ = true;
  return false;
}

}  // namespace tov::test
