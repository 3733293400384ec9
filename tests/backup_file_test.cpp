/*
 * Tests the backup layer below the commands: the extension check, encoding and splitting the byte
 * layout, reading a backup from disk, the restore that swaps the vault and database files,
 * settling what a cut-off restore left, and writing a file atomically. FailingOps is a FileOps
 * that counts every file operation and refuses the one with a chosen index. A test can then count
 * a restore's steps once and fail each of them in turn. Restore tests work in a temporary folder
 * holding vault.json and tovarelle.db with their journal and kept copies, and read files back with
 * get.
 */
#include "workspace/backup_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>

#include "lib/files.h"
#include "support/temp_dir.h"
#include "workspace/vault.h"

namespace tov {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps bytes such as NUL and newlines exactly as given.
void put(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}
// A file that can't be read gives <missing>, so expectations fail instead of throwing.
std::string get(const fs::path& p) {
  auto r = read_whole_file(p);
  return r ? *r : "<missing>";
}

// Writes four bytes, least significant first. le32(13) gives 0x0D then three zero bytes, the form
// split_backup reads for the vault length.
std::string le32(std::uint32_t n) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return s;
}

TEST(BackupExtension, OnlyTheBackupExtensionInAnyAsciiCase) {
  struct Case {
    const char* path;
    bool ok;
  } cases[] = {
      {"/home/a/backup.tovarellebackup", true},
      {"/home/a/Backup.TovarelleBackup", true},
      {"x.y.TOVARELLEBACKUP", true},
      {"/home/a/.tovarellebackup", false},
      {"/home/a/tovarellebackup", false},
      {"/home/a/backup.tovarellebackup.zip", false},
      {"/home/a/backup.tovarellebacku", false},
      // Fifteen characters are not enough: each must be the extension's own.
      {"/home/a/backup.tovarellebackuq", false},
      {"/home/a/backup.uovarellebackup", false},
      {"/home/a/backup.tovarelle-ackup", false},
      {"/home/a/backup.abcdefghijklmno", false},
      {"/home/a/backup.", false},
      {"", false},
  };
  for (const Case& c : cases) {
    // Only the last extension counts, compared letter by letter in any ASCII case. A name made of
    // the extension alone, with no stem, is refused.
    auto r = check_backup_extension(c.path);
    EXPECT_EQ(r.has_value(), c.ok) << c.path;
    if (!r) {
      // Every refusal carries the same user-facing text.
      EXPECT_EQ(r.error().display(), "Backups must be .tovarellebackup files.");
    }
  }
}

TEST(BackupFormat, LaysOutHeaderLengthVaultThenDatabase) {
  // 13 characters, hence le32(13) in the expected bytes.
  const std::string vault = R"({"version":1})";
  // The length argument keeps the NUL inside; the database part is arbitrary bytes, not text.
  const std::string db = std::string("SQL\0cipher", 10);
  std::string bytes = encode_backup(vault, db);
  EXPECT_EQ(bytes, "TOVARELLE-BACKUP-1\n" + le32(13) + vault + db);
  // 23 + 13 + 10 = 46 bytes: the 19-byte header line, the 4-byte length, then both parts.
  EXPECT_EQ(bytes.size(), 23 + vault.size() + db.size());
  auto parts = split_backup(bytes);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->vault, vault);
  EXPECT_EQ(parts->database, db);
}

TEST(BackupFormat, RefusesDamagedFiles) {
  const std::string header = "TOVARELLE-BACKUP-1\n";
  // Each case breaks the layout at a different place: before or inside the header, inside the
  // length, with no byte after the vault, with a length past the end, and with the largest 32-bit
  // length.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"short header", "TOVARELLE-BACK"},
      {"other header", "TOVARELLE-BACKUP-2\n" + le32(1) + "vd"},
      {"header only", header},
      {"partial length", header + "\x01\x00"},
      {"no database byte", header + le32(2) + "vv"},
      {"vault past the end", header + le32(100) + "vvv"},
      {"length 2^32-1", header + le32(0xFFFFFFFF) + "v"},
  };
  // All are refused with one text that names no particular cause.
  for (const Case& c : cases) {
    auto parts = split_backup(c.bytes);
    ASSERT_FALSE(parts) << c.name;
    EXPECT_EQ(parts.error().display(), "This file isn't a valid Tovarelle backup.") << c.name;
  }
  // The parts point into the bytes: keep them alive while the parts are looked at.
  const std::string minimal_bytes = header + le32(0) + "d";
  // An empty vault is accepted, but the database part needs at least one byte, as the
  // no-database-byte case shows.
  auto minimal = split_backup(minimal_bytes);
  ASSERT_TRUE(minimal);
  EXPECT_EQ(minimal->database, "d");
}

TEST(BackupFileRead, RefusesWhatIsNotARegularFile) {
  test::TempDir dir;
  put(dir / "real.tovarellebackup", "bytes");
  // A named pipe with no writer would make a plain open for reading wait, so it must be refused by
  // type.
  ASSERT_EQ(::mkfifo((dir / "fifo.tovarellebackup").c_str(), 0600), 0);
  // /dev/zero reads without end, so a link to it must be turned away rather than read.
  fs::create_symlink("/dev/zero", dir / "zero.tovarellebackup");
  fs::create_directory(dir / "dir.tovarellebackup");
  fs::create_symlink(dir / "real.tovarellebackup", dir / "link.tovarellebackup");

  EXPECT_EQ(*read_backup_file(dir / "real.tovarellebackup"), "bytes");
  EXPECT_EQ(*read_backup_file(dir / "link.tovarellebackup"), "bytes") << "links are followed";
  // Neither is a regular file, and both get the invalid-backup text rather than an I/O error.
  for (const char* name : {"fifo.tovarellebackup", "zero.tovarellebackup"}) {
    auto r = read_backup_file(dir / name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().display(), "This file isn't a valid Tovarelle backup.") << name;
  }
  auto folder = read_backup_file(dir / "dir.tovarellebackup");
  ASSERT_FALSE(folder);
  // A directory gets the OS error of reading it, not the invalid-backup text.
  EXPECT_EQ(folder.error().display(), "File error: Is a directory (os error 21)");
  auto missing = read_backup_file(dir / "missing.tovarellebackup");
  ASSERT_FALSE(missing);
  // A missing file is an I/O error, not a format error.
  EXPECT_EQ(missing.error().kind, AppError::Kind::Io);
}

TEST(BackupFileRead, RefusesAFileLargerThanTwoGibibytes) {
  test::TempDir dir;
  const fs::path big = dir / "big.tovarellebackup";
  { std::ofstream(big) << ""; }
  fs::resize_file(big, kMaxBackupBytes + 1);  // sparse: costs no disk
  // One byte over kMaxBackupBytes is refused with a size message of its own.
  auto r = read_backup_file(big);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "This file is too large to be a Tovarelle backup.");
}

// Fails the Nth file operation (0-based), counting from construction.
class FailingOps : public FileOps {
 public:
  // fail_at -1 never equals the count, which starts at 0. Every call then passes through, and
  // calls() tells how many there were.
  explicit FailingOps(int fail_at) : fail_at_(fail_at) {}
  int calls() const { return calls_; }

  // Each override counts itself through step(). It then runs the real operation or returns the
  // refusal without touching the disk.
  Status write_synced(const fs::path& p, std::string_view b) override {
    return step() ? FileOps::write_synced(p, b) : refuse();
  }
  Result<fs::path> write_new(const fs::path& d, std::string_view b) override {
    // write_new yields a path, so the refusal's error is rewrapped as a failed Result.
    if (!step()) return fail(refuse().error());
    return FileOps::write_new(d, b);
  }
  Status rename(const fs::path& f, const fs::path& t) override {
    return step() ? FileOps::rename(f, t) : refuse();
  }
  Status keep_copy(const fs::path& f, const fs::path& t) override {
    return step() ? FileOps::keep_copy(f, t) : refuse();
  }
  Status sync_dir(const fs::path& d) override { return step() ? FileOps::sync_dir(d) : refuse(); }

 private:
  // Post-increment means the call whose index equals fail_at_ is refused. With fail_at_ 1, the
  // first call runs and the second fails.
  bool step() { return calls_++ != fail_at_; }
  // Every refusal reads as a full disk, an I/O error.
  static Status refuse() { return fail(io_error("No space left on device (os error 28)")); }
  int fail_at_;
  int calls_ = 0;
};

TEST(RestoreFiles, ReplacesThePairAndKeepsTheOldOneAside) {
  test::TempDir ws;
  put(ws / "vault.json", "OLD-V");
  put(ws / "tovarelle.db", "OLD-D");
  put(ws / "tovarelle.db-journal", "OLD-J");
  // A journal beside the old database means the restore has to deal with it too.
  ASSERT_TRUE(restore_workspace_files(ws.path(), "NEW-V", "NEW-D"));
  EXPECT_EQ(get(ws / "vault.json"), "NEW-V");
  EXPECT_EQ(get(ws / "tovarelle.db"), "NEW-D");
  EXPECT_EQ(get(ws / "vault.json.before-restore"), "OLD-V");
  EXPECT_EQ(get(ws / "tovarelle.db.before-restore"), "OLD-D");
  EXPECT_FALSE(fs::exists(ws / "tovarelle.db-journal")) << "an old journal would roll back";
  struct stat st {};
  ASSERT_EQ(::stat((ws / "tovarelle.db").c_str(), &st), 0);
  // Masking with 0777 keeps only the permission bits; 0600 is owner read and write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second restore keeps what it replaced; the first one's leftovers are gone.
  ASSERT_TRUE(restore_workspace_files(ws.path(), "V3", "D3"));
  EXPECT_EQ(get(ws / "vault.json.before-restore"), "NEW-V");
  EXPECT_EQ(get(ws / "tovarelle.db.before-restore"), "NEW-D");
}

TEST(RestoreFiles, StagingFilesLeftByAnEarlierRunDontLendTheirMode) {
  test::TempDir ws;
  put(ws / "vault.json", "OLD-V");
  put(ws / "tovarelle.db", "OLD-D");
  for (const char* leftover : {"tovarelle.db.restore-tmp", "vault.next.json.tmp"}) {
    // 5000 bytes is longer than the five-byte new content, so a staging file reused without
    // truncation would leave its tail. 0644 is the mode that must not carry over.
    put(ws / leftover, std::string(5000, 'x'));
    ::chmod((ws / leftover).c_str(), 0644);
  }
  ASSERT_TRUE(restore_workspace_files(ws.path(), "NEW-V", "NEW-D"));
  // Exactly NEW-D, with no leftover bytes after it.
  EXPECT_EQ(get(ws / "tovarelle.db"), "NEW-D");
  // Both files of the pair are checked, since each has a staging file.
  for (const char* name : {"tovarelle.db", "vault.json"}) {
    struct stat st {};
    ASSERT_EQ(::stat((ws / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
}

TEST(RestoreFiles, AFailureAtAnyStepLeavesAMatchingPair) {
  // The earlier restore's kept copies let the test see that a failed step doesn't overwrite them.
  auto prepare = [](const fs::path& ws) {
    put(ws / "vault.json", "OLD-V");
    put(ws / "tovarelle.db", "OLD-D");
    put(ws / "tovarelle.db-journal", "OLD-J");
    put(ws / "vault.json.before-restore", "EARLIER-V");
    put(ws / "tovarelle.db.before-restore", "EARLIER-D");
  };
  int steps = 0;
  {
    test::TempDir ws;
    prepare(ws.path());
    // A run where nothing fails counts every file operation a restore makes.
    FailingOps counting(-1);
    ASSERT_TRUE(restore_workspace_files(ws.path(), "NEW-V", "NEW-D", counting));
    steps = counting.calls();
  }
  // A restore needs more than five file operations. The loop then fails each index from 0 to
  // steps-1.
  ASSERT_GT(steps, 5);
  for (int n = 0; n < steps; ++n) {
    SCOPED_TRACE("failing step " + std::to_string(n));
    // A fresh folder each time, so one failure can't affect the next run.
    test::TempDir ws;
    prepare(ws.path());
    FailingOps ops(n);
    Status s = restore_workspace_files(ws.path(), "NEW-V", "NEW-D", ops);
    const std::string v = get(ws / "vault.json"), d = get(ws / "tovarelle.db");
    const bool old_pair = v == "OLD-V" && d == "OLD-D";
    const bool new_pair = v == "NEW-V" && d == "NEW-D";
    // Whatever the step, vault and database must come from the same pair, since a vault opens the
    // database beside it.
    EXPECT_TRUE(old_pair || new_pair) << v << " + " << d;
    std::string kept =
        get(ws / "vault.json.before-restore") + " + " + get(ws / "tovarelle.db.before-restore");
    // A reported failure must also leave the journal and the earlier kept copies as they were.
    if (!s) {
      EXPECT_TRUE(old_pair) << "a failed restore changes nothing";
      EXPECT_EQ(get(ws / "tovarelle.db-journal"), "OLD-J");
      EXPECT_EQ(kept, "EARLIER-V + EARLIER-D") << "no restore happened";
    } else {
      // A failure once the new pair is in (keeping the old one) is settled next time.
      settle_restore_leftovers(ws.path());
      kept =
          get(ws / "vault.json.before-restore") + " + " + get(ws / "tovarelle.db.before-restore");
      // After settling, the replaced pair and its journal end up as .before-restore copies, as
      // after a restore with no failure.
      EXPECT_EQ(kept, "OLD-V + OLD-D");
      EXPECT_EQ(get(ws / "tovarelle.db-journal.before-restore"), "OLD-J");
    }
    // Checked in both branches: no staging or restore-kept name may remain.
    for (const char* staged : {"tovarelle.db.restore-tmp", "vault.next.json", "vault.next.json.tmp",
                               "vault.json.restore-kept", "tovarelle.db.restore-kept",
                               "tovarelle.db-journal.restore-kept"})
      EXPECT_FALSE(fs::exists(ws / staged)) << staged;
  }
}

// What a restore cut off between two steps leaves, settled as the next sign-in or restore
// does. "->" marks a symbolic link to the file `outside`, which must stay as it is.
TEST(RestoreFiles, LeftoversOfACutOffRestoreAreSettled) {
  using Files = std::map<std::string, std::string>;
  // A real vault text, which reads as a vault, unlike NEW-V; the cases with an unreadable pending
  // vault rely on that difference.
  Vault restored;
  restored.username = "Bea";
  const std::string kNewVault = vault_to_text(restored);
  const Files earlier = {{"vault.json.before-restore", "EARLIER-V"},
                         {"tovarelle.db.before-restore", "EARLIER-D"}};
  // Copies base and lays more over it; a key in more replaces the same key in base.
  auto with = [](Files base, const Files& more) {
    for (const auto& [k, v] : more) base[k] = v;
    return base;
  };
  struct Case {
    const char* name;
    // before is the folder as the cut-off restore left it, and after is what settling must turn it
    // into. The earlier kept copies stay while the database is still the old one, and give way to
    // the replaced pair once the new database is in.
    Files before, after;
  } cases[] = {
      {"cut off before the swap",
       with(earlier, {{"vault.json", "OLD-V"},
                      {"tovarelle.db", "OLD-D"},
                      {"vault.next.json", "NEW-V"},
                      {"vault.next.json.tmp", "NEW-V"},
                      {"tovarelle.db.restore-tmp", "NEW-D"},
                      {"vault.json.restore-kept", "OLD-V"},
                      {"tovarelle.db.restore-kept", "OLD-D"},
                      {"tovarelle.db-journal.restore-kept", "OLD-J"}}),
       // The pending vault is sign-in's to drop.
       with(earlier, {{"vault.json", "OLD-V"},
                      {"tovarelle.db", "OLD-D"},
                      {"tovarelle.db-journal", "OLD-J"},
                      {"vault.next.json", "NEW-V"}})},
      // The restore is finished: the backup's vault, which opens the database in place,
      // becomes vault.json.
      {"cut off after the swap",
       with(earlier, {{"vault.json", "OLD-V"},
                      {"tovarelle.db", "NEW-D"},
                      {"vault.next.json", kNewVault},
                      {"vault.json.restore-kept", "OLD-V"},
                      {"tovarelle.db.restore-kept", "OLD-D"},
                      {"tovarelle.db-journal.restore-kept", "OLD-J"}}),
       {{"vault.json", kNewVault},
        {"tovarelle.db", "NEW-D"},
        {"vault.json.before-restore", "OLD-V"},
        {"tovarelle.db.before-restore", "OLD-D"},
        {"tovarelle.db-journal.before-restore", "OLD-J"}}},
      {"cut off after the swap and after the vault's rename",
       with(earlier, {{"vault.json", kNewVault},
                      {"tovarelle.db", "NEW-D"},
                      {"tovarelle.db-journal.before-restore", "OLD-J"},
                      {"vault.json.restore-kept", "OLD-V"},
                      {"tovarelle.db.restore-kept", "OLD-D"}}),
       {{"vault.json", kNewVault},
        {"tovarelle.db", "NEW-D"},
        {"vault.json.before-restore", "OLD-V"},
        {"tovarelle.db.before-restore", "OLD-D"},
        {"tovarelle.db-journal.before-restore", "OLD-J"}}},
      // A pending vault that doesn't read never replaces vault.json; nothing is settled.
      {"cut off after the swap, the pending vault unreadable",
       with(earlier, {{"vault.json", "OLD-V"},
                      {"tovarelle.db", "NEW-D"},
                      {"vault.next.json", "NEW-V"},
                      {"vault.json.restore-kept", "OLD-V"},
                      {"tovarelle.db.restore-kept", "OLD-D"}}),
       {}},
      {"cut off after the swap, a link as the pending vault",
       with(earlier, {{"vault.json", "OLD-V"},
                      {"tovarelle.db", "NEW-D"},
                      {"vault.next.json", "->"},
                      {"vault.json.restore-kept", "OLD-V"},
                      {"tovarelle.db.restore-kept", "OLD-D"}}),
       {}},
      {"cut off after the vault's rename failed and the old database was put back",
       with(earlier, {{"vault.json", "OLD-V"},
                      {"tovarelle.db", "OLD-D"},
                      {"vault.json.restore-kept", "OLD-V"},
                      {"tovarelle.db-journal.restore-kept", "OLD-J"}}),
       with(earlier, {{"vault.json", "OLD-V"},
                      {"tovarelle.db", "OLD-D"},
                      {"tovarelle.db-journal", "OLD-J"}})},
      // Of an earlier version's staging, the second name of the database it was putting
      // back goes; its staged vault may be the only key of the database: sign-in decides.
      {"staging files of earlier versions",
       with(earlier, {{"vault.json", "V"},
                      {"tovarelle.db", "D"},
                      {"vault.json.restore-tmp", "X"},
                      {"tovarelle.db.restore-back", "X"},
                      {"tovarelle.db.restore-tmp.keep", "the user's"}}),
       with(earlier, {{"vault.json", "V"},
                      {"tovarelle.db", "D"},
                      {"vault.json.restore-tmp", "X"},
                      {"tovarelle.db.restore-tmp.keep", "the user's"}})},
      {"links at every name of the restore are not ours",
       with(earlier, {{"vault.json", "V"},
                      {"tovarelle.db", "D"},
                      {"tovarelle.db.restore-tmp", "->"},
                      {"vault.next.json.tmp", "->"},
                      {"vault.json.restore-kept", "->"},
                      {"tovarelle.db.restore-kept", "->"},
                      {"tovarelle.db-journal.restore-kept", "->"},
                      {"vault.json.restore-tmp", "->"},
                      {"tovarelle.db.restore-back", "->"}}),
       {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty after stands for the before state, unchanged.
    if (c.after.empty()) c.after = c.before;
    test::TempDir root;
    // The link target lies outside ws, so only a write through a link can change it.
    const fs::path ws = root / "ws", outside = root / "outside";
    fs::create_directory(ws);
    put(outside, "not ours");
    for (const auto& [name, content] : c.before) {
      if (content == "->")
        fs::create_symlink(outside, ws / name);
      else
        put(ws / name, content);
    }
    settle_restore_leftovers(ws);
    Files found;
    for (const auto& e : fs::directory_iterator(ws)) {
      const std::string name = e.path().filename().string();
      // symlink_status looks at the entry itself, so a link is recorded as -> and not by its
      // target's content.
      found[name] = fs::is_symlink(e.symlink_status()) ? "->" : get(e.path());
    }
    EXPECT_EQ(found, c.after);
    // The file behind every link must be untouched.
    EXPECT_EQ(get(outside), "not ours");
  }
}

TEST(RestoreFiles, AFileOfAnotherUserAtARestoreNameStays) {
  test::TempDir ws;
  put(ws / "vault.json", "V");
  put(ws / "tovarelle.db", "D");
  put(ws / "tovarelle.db.restore-tmp", "somebody's");
  // Only root can give a file to another owner; without that the test is skipped.
  if (::chown((ws / "tovarelle.db.restore-tmp").c_str(), 65534, 65534) != 0)
    GTEST_SKIP() << "needs root";
  settle_restore_leftovers(ws.path());
  // A file owned by someone else at a restore name is left as it is.
  EXPECT_EQ(get(ws / "tovarelle.db.restore-tmp"), "somebody's");
}

TEST(AtomicWrite, AFailedWriteLeavesTheOlderFileWhole) {
  test::TempDir dir;
  const fs::path target = dir / "b.tovarellebackup";
  put(target, "older backup");
  for (int n = 0; n < 2; ++n) {  // the write, the rename
    FailingOps ops(n);
    EXPECT_FALSE(write_file_atomically(target, "newer", ops));
    EXPECT_EQ(get(target), "older backup");
    // Exactly one entry: the older target, with no temporary file left after either failure.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "no temporary file stays";
  }
  // Without an ops argument the real file operations run, and the newer content replaces the
  // older.
  ASSERT_TRUE(write_file_atomically(target, "newer"));
  EXPECT_EQ(get(target), "newer");
}

}  // namespace
}  // namespace tov
