#include "workspace/backup_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <utility>

#include "lib/files.h"
#include "workspace/vault.h"

namespace tov {
namespace {

namespace fs = std::filesystem;

fs::path with_suffix(const fs::path& p, const char* suffix) {
  fs::path out = p;
  out += suffix;
  return out;
}

// Closes a descriptor on every path out.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// Reads at most `size` bytes: what a file that grows while it is read gains is not read.
Result<std::string> read_fd(int fd, std::uint64_t size) {
  std::string out;
  out.reserve(static_cast<std::size_t>(size));
  char buf[1 << 16];
  while (out.size() < size) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, size - out.size()));
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(io_error_errno(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Temporary files in the user's folders: ".tovarelle-<16 hex digits>.tmp". Hidden, and
// of a pattern no one else writes, so a leftover can be recognised as ours and removed.
constexpr std::string_view kTempPrefix = ".tovarelle-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempDigits = 16;

std::string temp_file_name() {
  unsigned char random[kTempDigits / 2];
  randombytes_buf(random, sizeof random);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name(kTempPrefix);
  for (unsigned char b : random) {
    name += kHex[b >> 4];
    name += kHex[b & 0x0F];
  }
  name += kTempSuffix;
  return name;
}

bool is_own_temp_name(std::string_view name) {
  if (name.size() != kTempPrefix.size() + kTempDigits + kTempSuffix.size() ||
      !name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix))
    return false;
  const std::string_view digits = name.substr(kTempPrefix.size(), kTempDigits);
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::mutex& temp_files_lock() {
  static auto* m = new std::mutex;  // never destroyed: an export may run at exit
  return *m;
}

}  // namespace

Result<fs::path> check_backup_extension(std::string_view path) {
  fs::path p(path);
  std::string name = p.filename().string();
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return fail(user_error(kBackupExtensionMessage));
  std::string_view ext = std::string_view(name).substr(dot + 1);
  constexpr std::string_view kExt = "tovarellebackup";
  if (ext.size() != kExt.size()) return fail(user_error(kBackupExtensionMessage));
  for (std::size_t i = 0; i < ext.size(); ++i) {
    char c = ext[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kExt[i]) return fail(user_error(kBackupExtensionMessage));
  }
  return p;
}

std::string encode_backup(std::string_view vault, std::string_view database) {
  std::string out;
  out.reserve(kBackupHeader.size() + 4 + vault.size() + database.size());
  out.append(kBackupHeader);
  const auto n = static_cast<std::uint32_t>(vault.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  out.append(vault);
  out.append(database);
  return out;
}

Result<BackupParts> split_backup(std::string_view bytes) {
  if (bytes.size() < kBackupHeader.size() || bytes.substr(0, kBackupHeader.size()) != kBackupHeader)
    return fail(user_error(kInvalidBackupMessage));
  std::string_view rest = bytes.substr(kBackupHeader.size());
  if (rest.size() < 4) return fail(user_error(kInvalidBackupMessage));
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i)
    n |= static_cast<std::uint32_t>(static_cast<unsigned char>(rest[i])) << (8 * i);
  rest.remove_prefix(4);
  if (n >= rest.size()) return fail(user_error(kInvalidBackupMessage));
  return BackupParts{rest.substr(0, n), rest.substr(n)};
}

Result<std::string> read_backup_file(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(io_error_errno(errno));
  // A folder can't be read as a file: the reading step's own file error says so.
  if (S_ISDIR(st.st_mode)) return fail(io_error_errno(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(user_error(kInvalidBackupMessage));
  if (static_cast<std::uint64_t>(st.st_size) > kMaxBackupBytes)
    return fail(user_error(kBackupTooLargeMessage));
  // O_NONBLOCK: the path may have been swapped for a FIFO since the stat; opening one
  // must not hang. The fstat below then refuses it.
  Fd fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (fd.fd < 0) return fail(io_error_errno(errno));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (::fstat(fd.fd, &st) != 0) return fail(io_error_errno(errno));
  if (!S_ISREG(st.st_mode)) return fail(user_error(kInvalidBackupMessage));
  // The path may have been swapped for a larger file since the stat: the size checked is
  // the one read, never more.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxBackupBytes)
    return fail(user_error(kBackupTooLargeMessage));
  return read_fd(fd.fd, std::min(size, static_cast<std::uint64_t>(st.st_size)));
}

bool database_part_possible(std::string_view database) {
  // SQLCipher's page size, which the program never changes; a plain SQLite file begins
  // with its format's name, which an encrypted one never shows.
  constexpr std::size_t kPageSize = 4096;
  constexpr std::string_view kPlainSqlite{"SQLite format 3\0", 16};
  return database.size() >= kPageSize && database.size() % kPageSize == 0 &&
         !database.starts_with(kPlainSqlite);
}

Status FileOps::write_synced(const fs::path& path, std::string_view bytes) {
  return write_file_synced(path, bytes);
}

Result<fs::path> FileOps::write_new(const fs::path& dir, std::string_view bytes) {
  for (int attempt = 0;; ++attempt) {
    fs::path path = dir / temp_file_name();
    Fd fd{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (fd.fd < 0) {
      if (errno == EEXIST && attempt < 8) continue;
      return fail(io_error_errno(errno));
    }
    Status written = write_all(fd.fd, bytes);
    if (written && ::fsync(fd.fd) != 0) written = fail(io_error_errno(errno));
    if (written && ::close(fd.release()) != 0) written = fail(io_error_errno(errno));
    if (!written) {
      ::unlink(path.c_str());
      return fail(written.error());
    }
    return path;
  }
}

Status FileOps::rename(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(io_error_errno(errno));
  return {};
}

Status FileOps::keep_copy(const fs::path& from, const fs::path& to) {
  ::unlink(to.c_str());
  if (::link(from.c_str(), to.c_str()) == 0) return {};
  // No hard links here (some file systems): a copy serves.
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return fail(io_error(ec));
  return {};
}

Status FileOps::sync_dir(const fs::path& dir) {
  Fd fd{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (fd.fd < 0) return fail(io_error_errno(errno));
  if (::fsync(fd.fd) != 0) return fail(io_error_errno(errno));
  return {};
}

FileOps& real_file_ops() {
  static FileOps* ops = new FileOps;
  return *ops;
}

void remove_own_temp_files(const fs::path& dir) {
  std::lock_guard lock(temp_files_lock());
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& entry = it->path();
    struct stat st {};
    if (is_own_temp_name(entry.filename().string()) && ::lstat(entry.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
      ::unlink(entry.c_str());
  }
}

Status write_file_atomically(const fs::path& path, std::string_view bytes, FileOps& ops) {
  const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  remove_own_temp_files(dir);
  // Held while our temporary file exists, so a cleanup never takes it away mid-write.
  std::lock_guard lock(temp_files_lock());
  const fs::path tmp = TRY(ops.write_new(dir, bytes));
  if (Status moved = ops.rename(tmp, path); !moved) {
    ::unlink(tmp.c_str());
    return moved;
  }
  (void)ops.sync_dir(dir);  // the file itself is whole either way
  return {};
}

namespace {

// The names a restore uses in the workspace directory.
struct RestoreNames {
  explicit RestoreNames(const fs::path& dir)
      : vault(dir / "vault.json"),
        pending(dir / "vault.next.json"),
        pending_tmp(dir / "vault.next.json.tmp"),
        db(dir / "tovarelle.db"),
        db_tmp(with_suffix(db, ".restore-tmp")),
        journal(with_suffix(db, "-journal")),
        vault_aside(with_suffix(vault, ".restore-kept")),
        db_aside(with_suffix(db, ".restore-kept")),
        journal_aside(with_suffix(journal, ".restore-kept")),
        vault_kept(with_suffix(vault, ".before-restore")),
        db_kept(with_suffix(db, ".before-restore")),
        journal_kept(with_suffix(journal, ".before-restore")),
        unopened(with_suffix(db, ".restore-unopened")),
        putting_back(with_suffix(db, ".putting-back")) {}

  fs::path vault, pending, pending_tmp, db, db_tmp, journal;
  fs::path vault_aside, db_aside, journal_aside;  // the current files, until the swap is done
  fs::path vault_kept, db_kept, journal_kept;     // what the last completed restore replaced
  fs::path unopened;      // from the swap until the restored database first opens
  fs::path putting_back;  // while the kept pair goes back in place of a restored one
};

// A second name an earlier version of the restore gave the replaced database while putting
// it back; the replaced database itself is still under its .before-restore name.
constexpr const char* kOldPutBackName = "tovarelle.db.restore-back";

// A regular file of this user's: never a link, a folder or somebody else's file.
bool own_file(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

void remove_own(const fs::path& p) {
  if (own_file(p)) ::unlink(p.c_str());
}

// The old database's journal back beside it; dropped when a newer journal is there.
void journal_back(const RestoreNames& n) {
  if (!own_file(n.journal_aside)) return;
  if (entry_exists(n.journal) || ::rename(n.journal_aside.c_str(), n.journal.c_str()) != 0)
    ::unlink(n.journal_aside.c_str());
}

// A restore that ends before its swap: the workspace stays as it was. A pending vault
// that this restore did not write is not its to remove.
void undo_staging(const RestoreNames& n, bool wrote_pending) {
  journal_back(n);
  for (const fs::path* p : {&n.vault_aside, &n.db_aside, &n.pending_tmp}) remove_own(*p);
  if (wrote_pending) remove_own(n.pending);
  remove_own(n.unopened);
  remove_own(n.db_tmp);  // last: while it is there, the swap has not happened
}

// The kept pair in place of the restored one; each step only when its file is still to
// move, so that it can be repeated after a kill. False when a rename failed.
bool finish_put_back(const RestoreNames& n, FileOps& ops) {
  if (own_file(n.db_kept)) {
    // The restored database's journal (a failed open may leave one) must not meet the
    // database put back; the replaced database's own comes back with it.
    remove_own(n.journal);
    if (!ops.rename(n.db_kept, n.db)) return false;
  }
  if (own_file(n.journal_kept) && !entry_exists(n.journal) &&
      !ops.rename(n.journal_kept, n.journal))
    return false;
  if (own_file(n.vault_kept) && !ops.rename(n.vault_kept, n.vault)) return false;
  (void)ops.sync_dir(n.db.parent_path());
  remove_own(n.unopened);
  remove_own(n.putting_back);
  return true;
}

// The backup's vault made current, for a restore cut off after its swap: the pending vault
// was written whole before the swap and is the one that opens the database now in place.
// False when it is there but is not a vault file of ours that reads, or can't be renamed:
// then nothing changes.
bool adopt_restored_vault(const RestoreNames& n) {
  if (!entry_exists(n.pending)) return true;  // renamed already
  if (!own_file(n.pending)) return false;
  if (Result<std::optional<Vault>> vault = read_vault_file(n.pending); !vault || !*vault)
    return false;
  return bool(rename_file(n.pending, n.vault));
}

}  // namespace

void settle_restore_leftovers(const fs::path& dir) {
  const RestoreNames n(dir);
  // Nearly always there is nothing to settle: then nothing changes here, and the directory
  // sync at the end (a wait for the disk at every sign-in) would make nothing durable.
  // Every file a cut-off restore or put-back leaves is named here.
  const fs::path old_put_back = dir / kOldPutBackName;
  if (!std::ranges::any_of(
          std::initializer_list<const fs::path*>{&old_put_back, &n.pending_tmp, &n.db_tmp,
                                                 &n.db_aside, &n.vault_aside, &n.journal_aside,
                                                 &n.putting_back},
          [](const fs::path* p) { return entry_exists(*p); }))
    return;
  remove_own(old_put_back);
  remove_own(n.pending_tmp);
  if (own_file(n.putting_back)) {
    // A put-back cut off: the restored pair didn't open, so it goes whatever step the
    // put-back had reached.
    (void)finish_put_back(n, real_file_ops());
  } else if (entry_exists(n.db_tmp)) {
    // Cut off before the swap: the pending vault is left to sign-in, which drops it
    // once vault.json opens the database.
    remove_own(n.unopened);
    journal_back(n);
    remove_own(n.vault_aside);
    remove_own(n.db_aside);
    remove_own(n.db_tmp);
  } else if (own_file(n.db_aside)) {
    // Cut off after the swap: the backup's data is in, so the restore is finished. Its
    // vault first (until then vault.json is the replaced one, which opens nothing in
    // place, and the workspace is listed under a name that doesn't sign in); then the
    // replaced files become the kept pair, the database last and only once the others
    // are in, since while it is aside the swap is known to have been done.
    if (!adopt_restored_vault(n)) {
      (void)sync_directory(dir);
      return;
    }
    for (const auto& [from, to] :
         {std::pair{&n.journal_aside, &n.journal_kept}, std::pair{&n.vault_aside, &n.vault_kept},
          std::pair{&n.db_aside, &n.db_kept}})
      if (own_file(*from) && ::rename(from->c_str(), to->c_str()) != 0) break;
  } else {
    // Cut off while the old database was being put back, or nothing to settle.
    journal_back(n);
    remove_own(n.vault_aside);
  }
  (void)sync_directory(dir);
}

Status restore_workspace_files(const fs::path& dir, std::string_view vault,
                               std::string_view database, FileOps& ops) {
  const RestoreNames n(dir);
  settle_restore_leftovers(dir);
  // The workspace is open to be restored into, so a marker of an earlier restore is stale.
  remove_own(n.unopened);

  // 1. The new database beside the old one, and the backup's vault as the pending vault:
  //    from the moment the database is swapped until its vault is, sign-in finds the
  //    vault that opens it there (a password that vault.json refuses is tried on the
  //    pending vault). Until the swap the pending vault opens nothing and the first
  //    sign-in with the current password removes it.
  Status staged = ops.write_synced(n.db_tmp, database);
  if (staged) staged = ops.write_synced(n.pending_tmp, vault);
  if (staged) staged = ops.rename(n.pending_tmp, n.pending);
  const bool wrote_pending = bool(staged);
  // 2. The current files aside (second links, so the originals stay in place until the
  //    renames). The kept pair of an earlier restore stays until this one's data is in.
  const bool had_vault = entry_exists(n.vault), had_db = entry_exists(n.db);
  if (staged && had_vault) staged = ops.keep_copy(n.vault, n.vault_aside);
  if (staged && had_db) staged = ops.keep_copy(n.db, n.db_aside);
  // 3. A journal of the old database goes aside with it, so SQLite can't "roll back" the
  //    restored file with the old pages; then the swap.
  const bool had_journal = staged && entry_exists(n.journal);
  if (had_journal) staged = ops.rename(n.journal, n.journal_aside);
  //    A journal an earlier restore kept belongs to the pair it kept: should this one be
  //    put back, it must not go beside the database this one replaces.
  if (staged && !had_journal) remove_own(n.journal_kept);
  //    The backup's database is unproven until it opens: the mark goes in before it does.
  if (staged) staged = ops.write_synced(n.unopened, "");
  if (staged) staged = ops.rename(n.db_tmp, n.db);
  if (!staged) {
    undo_staging(n, wrote_pending);
    return staged;
  }

  // 4. The vault that opens the new database.
  if (Status s = ops.rename(n.pending, n.vault); !s) {
    // Put the old database back beside the old vault. Should that fail, the pending
    // vault stays (it is the one that opens the database now in place) and so do the
    // files aside, which the next sign-in or restore keeps as the replaced pair.
    const bool old_pair = had_db ? bool(ops.rename(n.db_aside, n.db)) : ::unlink(n.db.c_str()) == 0;
    if (old_pair) {
      journal_back(n);
      remove_own(n.vault_aside);
      remove_own(n.pending);
      remove_own(n.unopened);
    }
    (void)ops.sync_dir(dir);
    return s;
  }
  // 5. The replaced files become the kept pair, the database last: while its file is
  //    aside, the next sign-in or restore knows the swap was done and finishes this step
  //    (so the old journal never goes back beside the new database). The new pair is in
  //    place and matches, so a failure here fails nothing.
  Status kept = {};
  if (had_journal) kept = ops.rename(n.journal_aside, n.journal_kept);
  if (kept && had_vault) kept = ops.rename(n.vault_aside, n.vault_kept);
  if (kept && had_db) (void)ops.rename(n.db_aside, n.db_kept);
  (void)ops.sync_dir(dir);
  return {};
}

bool restore_unopened(const fs::path& dir) {
  return own_file(RestoreNames(dir).unopened);
}

void restore_opened(const fs::path& dir) {
  const RestoreNames n(dir);
  if (!own_file(n.unopened)) return;
  remove_own(n.unopened);
  (void)sync_directory(dir);
}

Status put_back_replaced_pair(const fs::path& dir, FileOps& ops) {
  const RestoreNames n(dir);
  if (!own_file(n.db_kept) || !own_file(n.vault_kept))
    return fail(io_error_errno(ENOENT));  // nothing to put back: the restored pair stays
  TRY(ops.write_synced(n.putting_back, ""));
  if (!finish_put_back(n, ops)) return fail(io_error("the replaced files could not be put back"));
  return {};
}

}  // namespace tov
