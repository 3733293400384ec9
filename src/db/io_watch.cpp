/*
 * Registers a SQLite VFS that wraps whichever VFS is the default and forwards every call to it
 * unchanged, so a connection opened under the name watched_vfs returns behaves like one on the
 * default VFS. Calls that can report an I/O failure pass their non-OK codes to the IoWatch set on
 * the calling thread. Codes that are no failure are skipped: a short read, a busy lock, deleting a
 * file already gone. Each open file is a WatchedFile pointing to the inner VFS's file in memory of
 * its own, and its method table matches the version the inner file offers. Without an IoWatch on
 * the thread, codes are dropped.
 */
#include "db/io_watch.h"

#include <cstring>
#include <mutex>

namespace tov {
namespace {

// One slot per thread, so a code reaches the watch of the thread whose call hit it.
thread_local IoWatch* t_watch = nullptr;

void note(int rc) {
  if (rc != SQLITE_OK && t_watch) t_watch->saw(rc);
}

sqlite3_vfs g_vfs{};
sqlite3_vfs* g_default = nullptr;  // the default when this one was registered

// The default of the moment, so a VFS installed later (a test's, say) still serves the
// connections opened after it.
sqlite3_vfs* inner_vfs() {
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  // Falls back to the default captured at registration when nothing is default or this VFS is,
  // which would otherwise forward to itself.
  return vfs && vfs != &g_vfs ? vfs : g_default;
}

// base must come first: SQLite holds a pointer to base, and it is cast back to the whole
// WatchedFile.
struct WatchedFile {
  sqlite3_file base;
  sqlite3_file* inner;  // sqlite3_malloc'ed, the inner VFS's size
};

sqlite3_file* inner(sqlite3_file* f) {
  return reinterpret_cast<WatchedFile*>(f)->inner;
}
const sqlite3_io_methods& m(sqlite3_file* f) {
  return *inner(f)->pMethods;
}

int x_close(sqlite3_file* f) {
  const int rc = m(f).xClose(inner(f));
  note(rc);
  // The inner memory is freed whatever the close returned.
  sqlite3_free(inner(f));
  return rc;
}
int x_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
  const int rc = m(f).xRead(inner(f), buf, n, off);
  if (rc != SQLITE_IOERR_SHORT_READ) note(rc);  // reading past the end is no failure
  return rc;
}
int x_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
  const int rc = m(f).xWrite(inner(f), buf, n, off);
  note(rc);
  return rc;
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
  const int rc = m(f).xTruncate(inner(f), size);
  note(rc);
  return rc;
}
int x_sync(sqlite3_file* f, int flags) {
  const int rc = m(f).xSync(inner(f), flags);
  note(rc);
  return rc;
}
int x_file_size(sqlite3_file* f, sqlite3_int64* size) {
  const int rc = m(f).xFileSize(inner(f), size);
  note(rc);
  return rc;
}
int x_lock(sqlite3_file* f, int level) {
  const int rc = m(f).xLock(inner(f), level);
  // Busy is waited out and retried by the busy handler, so it is no cause.
  if ((rc & 0xFF) != SQLITE_BUSY) note(rc);
  return rc;
}
// Unlocking, lock checks, file controls, sizes, shared-memory locks and fetches forward without
// noting any code.
int x_unlock(sqlite3_file* f, int level) {
  return m(f).xUnlock(inner(f), level);
}
int x_check_reserved(sqlite3_file* f, int* out) {
  return m(f).xCheckReservedLock(inner(f), out);
}
int x_file_control(sqlite3_file* f, int op, void* arg) {
  return m(f).xFileControl(inner(f), op, arg);
}
int x_sector_size(sqlite3_file* f) {
  return m(f).xSectorSize(inner(f));
}
int x_device_characteristics(sqlite3_file* f) {
  return m(f).xDeviceCharacteristics(inner(f));
}
int x_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  const int rc = m(f).xShmMap(inner(f), region, size, extend, out);
  note(rc);
  return rc;
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return m(f).xShmLock(inner(f), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* f) {
  m(f).xShmBarrier(inner(f));
}
int x_shm_unmap(sqlite3_file* f, int remove) {
  return m(f).xShmUnmap(inner(f), remove);
}
int x_fetch(sqlite3_file* f, sqlite3_int64 off, int n, void** out) {
  return m(f).xFetch(inner(f), off, n, out);
}
int x_unfetch(sqlite3_file* f, sqlite3_int64 off, void* p) {
  return m(f).xUnfetch(inner(f), off, p);
}

// One table per version the inner file may offer: a method SQLite sees is one the inner
// file has.
constexpr sqlite3_io_methods methods(int version) {
  // Methods above `version` are null, so SQLite never calls xFetch, say, on a wrapper whose inner
  // file lacks it.
  return {version,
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
          version >= 2 ? x_shm_map : nullptr,
          version >= 2 ? x_shm_lock : nullptr,
          version >= 2 ? x_shm_barrier : nullptr,
          version >= 2 ? x_shm_unmap : nullptr,
          version >= 3 ? x_fetch : nullptr,
          version >= 3 ? x_unfetch : nullptr};
}
constexpr sqlite3_io_methods kMethods[] = {methods(1), methods(2), methods(3)};

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  auto* file = reinterpret_cast<WatchedFile*>(f);
  // Cleared first: if the open fails, SQLite sees no methods and does not call the wrapper's
  // xClose.
  file->base.pMethods = nullptr;
  sqlite3_vfs* vfs = inner_vfs();
  file->inner = static_cast<sqlite3_file*>(sqlite3_malloc(vfs->szOsFile));
  if (!file->inner) return SQLITE_NOMEM;
  // Zeroed so inner->pMethods stays null unless the inner open set it, which the failure path
  // below tests.
  std::memset(file->inner, 0, static_cast<std::size_t>(vfs->szOsFile));
  const int rc = vfs->xOpen(vfs, name, file->inner, flags, out_flags);
  if (rc != SQLITE_OK) {
    note(rc);
    // A failed open may still want its close.
    if (file->inner->pMethods) file->inner->pMethods->xClose(file->inner);
    sqlite3_free(file->inner);
    return rc;
  }
  const int version = file->inner->pMethods->iVersion;
  // Clamped to 1..3: an inner version of 4 gets the version 3 table, and 0 gets version 1.
  file->base.pMethods = &kMethods[(version > 3 ? 3 : version < 1 ? 1 : version) - 1];
  return SQLITE_OK;
}
int x_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  sqlite3_vfs* vfs = inner_vfs();
  const int rc = vfs->xDelete(vfs, name, sync_dir);
  if (rc != SQLITE_IOERR_DELETE_NOENT) note(rc);  // already gone is what was asked
  return rc;
}
int x_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  sqlite3_vfs* vfs = inner_vfs();
  return vfs->xAccess(vfs, name, flags, out);
}
int x_full_pathname(sqlite3_vfs*, const char* name, int n, char* out) {
  sqlite3_vfs* vfs = inner_vfs();
  return vfs->xFullPathname(vfs, name, n, out);
}
void* x_dl_open(sqlite3_vfs*, const char* name) {
  sqlite3_vfs* vfs = inner_vfs();
  return vfs->xDlOpen(vfs, name);
}
void x_dl_error(sqlite3_vfs*, int n, char* out) {
  sqlite3_vfs* vfs = inner_vfs();
  vfs->xDlError(vfs, n, out);
}
void (*x_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  sqlite3_vfs* vfs = inner_vfs();
  return vfs->xDlSym(vfs, handle, symbol);
}
void x_dl_close(sqlite3_vfs*, void* handle) {
  sqlite3_vfs* vfs = inner_vfs();
  vfs->xDlClose(vfs, handle);
}
int x_randomness(sqlite3_vfs*, int n, char* out) {
  sqlite3_vfs* vfs = inner_vfs();
  return vfs->xRandomness(vfs, n, out);
}
int x_sleep(sqlite3_vfs*, int us) {
  sqlite3_vfs* vfs = inner_vfs();
  return vfs->xSleep(vfs, us);
}
int x_current_time(sqlite3_vfs*, double* out) {
  sqlite3_vfs* vfs = inner_vfs();
  return vfs->xCurrentTime(vfs, out);
}
int x_get_last_error(sqlite3_vfs*, int n, char* out) {
  sqlite3_vfs* vfs = inner_vfs();
  return vfs->xGetLastError(vfs, n, out);
}
int x_current_time_i64(sqlite3_vfs*, sqlite3_int64* out) {
  sqlite3_vfs* vfs = inner_vfs();
  // An inner VFS of version 1 has no xCurrentTimeInt64.
  return vfs->xCurrentTimeInt64 ? vfs->xCurrentTimeInt64(vfs, out) : SQLITE_ERROR;
}

}  // namespace

const char* watched_vfs() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_initialize();
    g_default = sqlite3_vfs_find(nullptr);
    // Version 2 includes xCurrentTimeInt64 but not version 3's system-call hooks, which this VFS
    // does not set.
    g_vfs.iVersion = 2;
    // SQLite allocates this much per open file; the inner file's memory is allocated in x_open,
    // where the size of the current inner VFS is known.
    g_vfs.szOsFile = static_cast<int>(sizeof(WatchedFile));
    g_vfs.mxPathname = g_default->mxPathname;
    g_vfs.zName = kWatchedVfs;
    g_vfs.xOpen = x_open;
    g_vfs.xDelete = x_delete;
    g_vfs.xAccess = x_access;
    g_vfs.xFullPathname = x_full_pathname;
    g_vfs.xDlOpen = x_dl_open;
    g_vfs.xDlError = x_dl_error;
    g_vfs.xDlSym = x_dl_sym;
    g_vfs.xDlClose = x_dl_close;
    g_vfs.xRandomness = x_randomness;
    g_vfs.xSleep = x_sleep;
    g_vfs.xCurrentTime = x_current_time;
    g_vfs.xGetLastError = x_get_last_error;
    g_vfs.xCurrentTimeInt64 = x_current_time_i64;
    // Not made the default: only connections opened under this name are watched.
    sqlite3_vfs_register(&g_vfs, /*makeDflt=*/0);
  });
  return kWatchedVfs;
}

IoWatch::IoWatch() {
  // Sets this watch as the thread's current one; the destructor clears the slot to null.
  t_watch = this;
}
IoWatch::~IoWatch() {
  t_watch = nullptr;
}

}  // namespace tov
