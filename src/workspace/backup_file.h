// The backup file: the workspace's vault file and its encrypted database, as stored.
//
//   offset 0       19 bytes  "TOVARELLE-BACKUP-1\n"
//   offset 19       4 bytes  N, the vault part's length, unsigned little-endian
//   offset 23       N bytes  vault.json as stored
//   offset 23 + N   the rest tovarelle.db as stored (at least one byte)
//
// Nothing is decrypted: a backup opens with the password (or recovery key) that was
// valid when it was made.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/app_error.h"

namespace tov {

inline constexpr std::string_view kBackupHeader = "TOVARELLE-BACKUP-1\n";
inline constexpr std::uint64_t kMaxBackupBytes = 2147483648ull;  // 2 GiB
inline constexpr const char* kBackupExtensionMessage = "Backups must be .tovarellebackup files.";
inline constexpr const char* kInvalidBackupMessage = "This file isn't a valid Tovarelle backup.";
inline constexpr const char* kBackupTooLargeMessage =
    "This file is too large to be a Tovarelle backup.";
inline constexpr const char* kWorkspaceTooLargeMessage =
    "This workspace is too large to be saved as a Tovarelle backup.";

// The path when its final component's extension is "tovarellebackup" (ASCII case ignored),
// else kBackupExtensionMessage. ".tovarellebackup" alone has no extension.
Result<std::filesystem::path> check_backup_extension(std::string_view path);

// The whole backup in one buffer sized in advance.
std::string encode_backup(std::string_view vault, std::string_view database);

struct BackupParts {
  std::string_view vault;
  std::string_view database;
};

// Splits a backup read into memory; kInvalidBackupMessage for a wrong header, a missing
// length, or a vault length that leaves no database byte.
Result<BackupParts> split_backup(std::string_view bytes);

// Whether `database` can be a workspace database at all: a SQLCipher file of whole 4096-byte
// pages, at least one, that is not a plain SQLite file. Nothing more can be told without
// the backup's password; the rest is checked by the first sign-in after the restore.
bool database_part_possible(std::string_view database);

// Reads a backup file whole. A directory is the file error reading it gives; anything
// else that is not a regular file once links are followed (a FIFO, a device) is
// kInvalidBackupMessage: such a file could be read forever. More than kMaxBackupBytes is
// kBackupTooLargeMessage. Only the size found before reading is read: bytes that a
// file growing meanwhile gains are not part of the backup.
Result<std::string> read_backup_file(const std::filesystem::path& path);

// The file operations a restore and an export are made of, so tests can fail any one.
class FileOps {
 public:
  virtual ~FileOps() = default;
  // write_file_synced (lib/files.h).
  virtual Status write_synced(const std::filesystem::path& path, std::string_view bytes);
  // Creates a file of a fresh name of our temporary pattern in `dir` (exclusively, never
  // through a link, 0600), writes `bytes` and syncs them; its path. On failure nothing of
  // it is left.
  virtual Result<std::filesystem::path> write_new(const std::filesystem::path& dir,
                                                  std::string_view bytes);
  virtual Status rename(const std::filesystem::path& from, const std::filesystem::path& to);
  // A second name for `from` at `to`, replacing `to`; a copy where links can't be made.
  virtual Status keep_copy(const std::filesystem::path& from, const std::filesystem::path& to);
  virtual Status sync_dir(const std::filesystem::path& dir);
};
FileOps& real_file_ops();

// Writes `bytes` to `path` through a temporary file of a fresh name in the same folder
// and a rename: on failure a file already at `path` (an older backup) is untouched and
// the temporary file is gone. No file of the user's is ever written but `path`.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                             FileOps& ops = real_file_ops());

// Removes the temporary files that a killed export left in `dir`: regular files whose
// names are of our own pattern (".tovarelle-" then 16 hexadecimal digits, then ".tmp"),
// nothing else.
void remove_own_temp_files(const std::filesystem::path& dir);

// Puts `vault` and `database` in place of the workspace's vault.json and tovarelle.db in
// `dir`; the session must already be ended. The steps, and what a process killed
// between any two of them leaves:
//
//   stage:  tovarelle.db.restore-tmp and the pending vault vault.next.json written
//   aside:  the current vault.json, tovarelle.db (and a journal) linked to *.restore-kept
//   swap:   tovarelle.db.restore-tmp renamed to tovarelle.db     <- the restore's data is in
//   vault:  vault.next.json renamed to vault.json
//   keep:   *.restore-kept renamed to *.before-restore, the database last
//
// Before the swap the workspace is as it was and the current password opens it; from the
// swap on the backup's username and password open the backup's data: should the process
// end before the vault's rename, the next start-up or sign-in finishes it
// (settle_restore_leftovers), and sign-in tries the pending vault under its own username. The
// *.before-restore pair of an earlier restore is replaced only in the keep step, so it always holds
// what one restore replaced.
//  - A failure before the swap leaves the workspace exactly as it was.
//  - When the vault's rename fails the old database is put back, so vault and database
//    always match.
//  - A rollback journal of the old database is moved aside first, so SQLite can't "roll
//    back" the restored file with the old pages.
//
// From the swap on, until the restored database has opened once, the marker
// tovarelle.db.restore-unopened stands beside it: the first sign-in checks every page of
// the restored database, and when the backup's own key doesn't open it, the replaced pair
// is put back (put_back_replaced_pair).
// Begins with settle_restore_leftovers.
Status restore_workspace_files(const std::filesystem::path& dir, std::string_view vault,
                               std::string_view database, FileOps& ops = real_file_ops());

// What a restore cut off in `dir` left, settled: before the swap, its staging files go
// and the old journal comes back; after it, the restore is finished: the pending vault
// (the backup's, which opens the database in place) becomes vault.json, then the files
// aside become the *.before-restore pair. Only the restore's own names are touched, and
// only regular files of this user's (never a link or what it points to). A pending vault
// before the swap, and the vault an earlier version staged as vault.json.restore-tmp, are
// left to sign-in: only a password tells whether one of them is the key of the database.
// A put-back cut off is finished. Run at start-up, before a sign-in or recovery opens the
// database and before a restore; the caller holds vault_lock().
void settle_restore_leftovers(const std::filesystem::path& dir);

// Whether the database in `dir` is a restored one that has not opened yet.
bool restore_unopened(const std::filesystem::path& dir);

// The restored database opened: the replaced pair is now an ordinary kept pair.
void restore_opened(const std::filesystem::path& dir);

// A restored database that its vault's key doesn't open goes, and the pair it replaced
// (the *.before-restore files) comes back in place, as the workspace was before the
// restore. Each step is repeated by settle_restore_leftovers when the process ends half-way:
//
//   mark:     tovarelle.db.putting-back written
//   database: tovarelle.db.before-restore renamed to tovarelle.db (its journal after it)
//   vault:    vault.json.before-restore renamed to vault.json
//   done:     both markers removed
//
// Io, and nothing changed, when there is no replaced pair to put back or the mark can't be
// written. The caller holds vault_lock(); the workspace is not open.
Status put_back_replaced_pair(const std::filesystem::path& dir, FileOps& ops = real_file_ops());

// What the user is told when that happened.
inline constexpr const char* kRestorePutBackMessage =
    "The restored backup couldn't be opened: its data file may be damaged. Your workspace was "
    "put back as it was before the restore; sign in with its own username and password.";

}  // namespace tov
