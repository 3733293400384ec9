#include "workspace/backup_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "lib/files.h"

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

// Reads at most `limit` + 1 bytes, so a file past the limit is noticed without reading it all.
Result<std::string> read_fd(int fd, std::uint64_t size_hint, std::uint64_t limit) {
  std::string out;
  out.reserve(static_cast<std::size_t>(std::min(size_hint, limit) + 1));
  char buf[1 << 16];
  while (out.size() <= limit) {
    ssize_t n = ::read(fd, buf, sizeof buf);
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
  if (::fstat(fd.fd, &st) != 0) return fail(io_error_errno(errno));
  if (!S_ISREG(st.st_mode)) return fail(user_error(kInvalidBackupMessage));
  std::string bytes = TRY(read_fd(fd.fd, static_cast<std::uint64_t>(st.st_size), kMaxBackupBytes));
  if (bytes.size() > kMaxBackupBytes) return fail(user_error(kBackupTooLargeMessage));
  return bytes;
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

Status restore_workspace_files(const fs::path& dir, std::string_view vault,
                               std::string_view database, FileOps& ops) {
  const fs::path vault_file = dir / "vault.json";
  const fs::path pending = dir / "vault.next.json";
  const fs::path pending_tmp = dir / "vault.next.json.tmp";
  const fs::path db_file = dir / "tovarelle.db";
  const fs::path db_tmp = with_suffix(db_file, ".restore-tmp");
  const fs::path vault_kept = with_suffix(vault_file, ".before-restore");
  const fs::path db_kept = with_suffix(db_file, ".before-restore");
  const fs::path journal = with_suffix(db_file, "-journal");
  const fs::path journal_kept = with_suffix(journal, ".before-restore");

  // Leftovers of a restore that was cut off: only names of our own.
  for (const char* stale :
       {"tovarelle.db.restore-tmp", "tovarelle.db.restore-back", "vault.json.restore-tmp"})
    ::unlink((dir / stale).c_str());

  // 1. The new database beside the old one, and the backup's vault as the pending vault:
  //    from the moment the database is swapped until its vault is, sign-in finds the
  //    vault that opens it there (a password that vault.json refuses is tried on the
  //    pending vault). Until the swap the pending vault opens nothing and the first
  //    sign-in with the current password removes it.
  auto discard = [&] {
    ::unlink(db_tmp.c_str());
    ::unlink(pending_tmp.c_str());
    ::unlink(pending.c_str());
  };
  Status staged = ops.write_synced(db_tmp, database);
  if (staged) staged = ops.write_synced(pending_tmp, vault);
  if (staged) staged = ops.rename(pending_tmp, pending);
  // 2. The current pair kept under its .before-restore names (second links, so the
  //    originals stay in place until the renames).
  const bool had_vault = entry_exists(vault_file), had_db = entry_exists(db_file);
  if (staged && had_vault) staged = ops.keep_copy(vault_file, vault_kept);
  if (staged && had_db) staged = ops.keep_copy(db_file, db_kept);
  if (!staged) {
    discard();
    return staged;
  }

  // 3. Database first, then the vault that opens it. A journal left by the old database
  //    goes aside with it (and comes back if the database stays).
  const bool had_journal = entry_exists(journal);
  if (had_journal) {
    if (Status s = ops.rename(journal, journal_kept); !s) {
      discard();
      return s;
    }
  }
  if (Status s = ops.rename(db_tmp, db_file); !s) {
    if (had_journal) (void)ops.rename(journal_kept, journal);
    discard();
    return s;
  }
  if (Status s = ops.rename(pending, vault_file); !s) {
    // Put the old database back beside the old vault. Should that fail too, the pending
    // vault stays: it is the one that opens the database now in place.
    bool old_pair = true;
    if (had_db) {
      const fs::path back = with_suffix(db_file, ".restore-back");
      old_pair = ops.keep_copy(db_kept, back) && ops.rename(back, db_file);
      if (old_pair && had_journal) (void)ops.rename(journal_kept, journal);
    } else {
      ::unlink(db_file.c_str());
    }
    if (old_pair) discard();
    (void)ops.sync_dir(dir);
    return s;
  }
  // The new pair is in place and matches; a failed directory sync can't undo that.
  (void)ops.sync_dir(dir);
  return {};
}

}  // namespace tov
