// A SQLite VFS for fault tests: it passes everything to the platform's VFS and counts the
// calls that change files (write, sync, truncate, delete) and the opens, and at a chosen
// count makes them fail, as a full or dying disk does, or ends the process, as a crash
// does. Installed as the default VFS for its lifetime, so every connection of the
// program under test goes through it, the keyed ones included (SQLCipher encrypts above
// the VFS, so this sees only the bytes that reach the file).
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>

namespace tov::test {

class FaultVfs {
 public:
  enum class Mode {
    Count,       // count only
    FailOnce,    // the call numbered `at` fails; later calls work (a passing fault)
    FailFromOn,  // every mutating call from `at` on fails (a disk that stays broken)
    Exit,        // the process ends with _exit(kExitCode) instead of step `at`, where the
                 // steps are the mutating calls and the opens (so a crash can fall
                 // between two statements that write nothing)
  };
  static constexpr int kExitCode = 86;

  FaultVfs();
  ~FaultVfs();
  FaultVfs(const FaultVfs&) = delete;
  FaultVfs& operator=(const FaultVfs&) = delete;

  // Starts counting from zero. Calls are numbered from 1. A failing write, sync or
  // truncate answers `code` (SQLITE_FULL, say), or its own SQLITE_IOERR_* when 0.
  void arm(Mode mode, std::uint64_t at, int code = 0);
  void disarm() { arm(Mode::Count, 0); }

  // Mutating calls so far (write, sync, truncate, delete), and all steps (those and opens).
  std::uint64_t mutations() const { return mutations_; }
  std::uint64_t steps() const { return steps_; }
  // Whether a fault was injected since arm().
  bool fired() const { return fired_; }

  // Internal: called by the shim for each counted call; false makes it fail, with
  // failure(its usual code).
  bool allow(bool mutation);
  int failure(int usual) const { return code_ ? code_.load() : usual; }

 private:
  sqlite3_vfs* vfs_ = nullptr;  // registered; SQLite keeps the pointer
  sqlite3_vfs* real_ = nullptr;
  std::atomic<Mode> mode_{Mode::Count};
  std::atomic<std::uint64_t> at_{0};
  std::atomic<std::uint64_t> mutations_{0};
  std::atomic<std::uint64_t> steps_{0};
  std::atomic<bool> fired_{false};
  std::atomic<int> code_{0};
};

}  // namespace tov::test
