/*
 * Drives the export_backup and import_backup commands through a test workspace and checks the
 * files they leave on disk. Each test gets a fresh fixture: a workspace signed in as anna with a
 * probe row in meta, and an empty output folder for backups. Export is checked for its byte
 * layout, its owner-only mode, and how it treats files beside it and its own temporary file.
 * Import is checked for the lock it leaves, the .before-restore copies it keeps, and refusals that
 * must leave both files as they were. Calls expected to succeed go through ws_.ok; ws_.err returns
 * the error text of calls expected to fail.
 */
#include "commands/backup_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "lib/files.h"
#include "support/temp_dir.h"
#include "support/test_data_dir.h"
#include "support/vault_fixture.h"
#include "support/workspace.h"
#include "workspace/backup_file.h"
#include "workspace/vault.h"

namespace tov {
namespace {

namespace fs = std::filesystem;

// Reads a whole file for comparison. A failed read gives the text <missing>, so a missing file
// compares unequal to any expected content instead of ending the test.
std::string file(const fs::path& p) {
  auto r = read_whole_file(p);
  return r ? *r : "<missing>";
}

class BackupCommands : public ::testing::Test {
 protected:
  // Each test starts unlocked with a vault for anna of Acme. The probe row lets a later read tell
  // the exported database from a newer one.
  BackupCommands() {
    test::test_data_dir();
    test::write_test_vault(ws_, "anna", "Acme", "old password 1");
    // In a table of the schema's own: a database with tables of another program's is
    // refused when it opens.
    ws_.exec("INSERT INTO meta (key, value) VALUES ('probe', 'before')");
  }
  // Every backup goes into out_, a temporary folder of its own, so listing that folder shows what
  // an export left behind.
  fs::path backup_path(const char* name = "b.tovarellebackup") { return out_ / name; }
  // Both commands take their target as one path string under the key path.
  Json path_arg(const fs::path& p) { return Json{{"path", p.string()}}; }

  test::TestWorkspace ws_;
  test::TempDir out_;
};

TEST_F(BackupCommands, ExportPacksTheVaultAndTheDatabaseAsStored) {
  // The extension is written in mixed case to show that it matches whatever its letter case.
  const fs::path p = backup_path("Mixed.TovarelleBackup");
  EXPECT_EQ(ws_.ok("export_backup", path_arg(p)), nullptr);
  const std::string vault = file(ws_.workspace_dir() / "vault.json");
  const std::string db = file(ws_.db_path());
  const std::string bytes = file(p);
  // 23 bytes of framing: the 19-byte header line with its newline, then a 4-byte vault length. The
  // two files follow unchanged.
  ASSERT_EQ(bytes.size(), 23 + vault.size() + db.size());
  auto parts = split_backup(bytes);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->vault, vault);
  EXPECT_EQ(parts->database, db);
  // Only the owner may read or write the backup, which carries both the vault and the database.
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(BackupCommands, RoundTripBringsTheOldPairBackAndLocks) {
  ASSERT_EQ(ws_.ok("export_backup", path_arg(backup_path())), nullptr);
  const std::string exported_db = file(ws_.db_path());
  // Changing the probe after the export makes the live database differ from the backup's, so the
  // restore's effect can be seen.
  ws_.exec("UPDATE meta SET value = 'after' WHERE key = 'probe'");
  // Read after the change and before the import: these are the files the import must set aside.
  const std::string replaced_vault = file(ws_.workspace_dir() / "vault.json");
  const std::string replaced_db = file(ws_.db_path());

  EXPECT_EQ(ws_.ok("import_backup", path_arg(backup_path())), nullptr);
  EXPECT_FALSE(ws_.state().session) << "the restore ends the session";
  // Because the restore drops the session, even data_location is refused as locked.
  EXPECT_EQ(ws_.err("data_location"), "The app is locked. Log in again.");
  EXPECT_EQ(file(ws_.db_path()), exported_db);
  EXPECT_EQ(file(ws_.workspace_dir() / "vault.json.before-restore"), replaced_vault);
  // The database's kept copy adds .before-restore to its full path; the vault's sits in the
  // workspace folder.
  EXPECT_EQ(file(ws_.db_path().string() + ".before-restore"), replaced_db);
  std::string history = file(ws_.workspace_dir() / "logins.jsonl");
  EXPECT_NE(history.find("\"restored\""), std::string::npos) << history;

  // reopen opens the restored database afresh, so the probe reads the value it had at export time.
  ws_.reopen();
  EXPECT_EQ(ws_.scalar("SELECT value FROM meta WHERE key = 'probe'"), "before");
}

TEST_F(BackupCommands, RefusalsChangeNothing) {
  const std::string header = "TOVARELLE-BACKUP-1\n";
  // Case c gives a length of 2 that covers exactly the two bytes {} and leaves no database byte
  // after them. Case e holds a bare header yet gets the extension message, because the extension
  // is judged first.
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"a.tovarellebackup", "NOT A BACKUP", "This file isn't a valid Tovarelle backup."},
      {"b.tovarellebackup", header, "This file isn't a valid Tovarelle backup."},
      {"c.tovarellebackup", header + std::string("\x02\0\0\0", 4) + "{}",
       "This file isn't a valid Tovarelle backup."},
      {"d.tovarellebackup", header + std::string("\x02\0\0\0", 4) + "{}" + "db",
       "This file isn't a valid Tovarelle backup."},  // a vault part that isn't a vault
      {"e.backup", header, "Backups must be .tovarellebackup files."},
  };
  const std::string vault_before = file(ws_.workspace_dir() / "vault.json");
  const std::string db_before = file(ws_.db_path());
  // All cases run in one workspace. The checks after the loop therefore show that none of the five
  // refusals changed either file or began a restore.
  for (const Case& c : cases) {
    // The temporary ofstream is closed at the end of the statement, before the import reads the
    // file.
    std::ofstream(backup_path(c.name), std::ios::binary) << c.bytes;
    EXPECT_EQ(ws_.err("import_backup", path_arg(backup_path(c.name))), c.message) << c.name;
    // A refused import keeps the session open, unlike one that succeeds.
    EXPECT_TRUE(ws_.state().session) << c.name << ": still unlocked";
  }
  EXPECT_EQ(file(ws_.workspace_dir() / "vault.json"), vault_before);
  EXPECT_EQ(file(ws_.db_path()), db_before);
  EXPECT_FALSE(fs::exists(ws_.workspace_dir() / "vault.json.before-restore"));
}

TEST_F(BackupCommands, LockedOrWrongExtensionWritesNothing) {
  EXPECT_EQ(ws_.err("export_backup", path_arg(backup_path("x.zip"))),
            "Backups must be .tovarellebackup files.");
  ws_.lock();
  EXPECT_EQ(ws_.err("export_backup", path_arg(backup_path("x.zip"))),
            "Backups must be .tovarellebackup files.")
      << "the extension comes before the locked test";
  EXPECT_EQ(ws_.err("export_backup", path_arg(backup_path())), "The app is locked. Log in again.");
  // Neither refusal created the backup file.
  EXPECT_FALSE(fs::exists(backup_path()));
}

TEST_F(BackupCommands, ImportWhileLockedChangesNoFile) {
  ASSERT_EQ(ws_.ok("export_backup", path_arg(backup_path())), nullptr);
  ws_.lock();
  EXPECT_EQ(ws_.err("import_backup", path_arg(backup_path())), "The app is locked. Log in again.");
  // The locked import set nothing aside, so the lock is checked before any workspace file is
  // touched.
  EXPECT_FALSE(fs::exists(ws_.workspace_dir() / "vault.json.before-restore"));
}

// Names in the folder besides the backup.
std::set<std::string> others(const fs::path& dir, const fs::path& except) {
  // Only names are kept. A folder holding nothing but the excluded path gives an empty set.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path() != except) names.insert(e.path().filename().string());
  return names;
}

TEST_F(BackupCommands, AFailedExportLeavesNoTemporaryFile) {
  const fs::path p = backup_path();
  fs::create_directories(p / "in-the-way");  // the rename onto it fails
  // The failed rename comes back as a file error, not as success.
  EXPECT_NE(ws_.err("export_backup", path_arg(p)).find("File error: "), std::string::npos);
  // The set is empty, so the temporary file written before the failed rename was removed; only p,
  // the blocking directory, remains.
  EXPECT_EQ(others(out_.path(), p), std::set<std::string>{});
}

// The export writes nothing of the user's but the chosen file: a file or a link of any
// name beside it stays as it was; only a temporary file of our own pattern (left by an
// export that was cut off) is removed.
TEST_F(BackupCommands, ExportTouchesNoOtherFileInTheFolder) {
  const fs::path p = backup_path();
  const fs::path target = out_ / "link-target";
  // The entries are names close to the target and to the hidden temporary pattern. Only a regular
  // file whose name has exactly sixteen lowercase hexadecimal digits and a bare .tmp ending is
  // expected to go.
  struct Entry {
    const char* name;
    const char* content;  // null: a symbolic link to link-target
    bool kept;
  } entries[] = {
      {"b.tovarellebackup.tmp", "the user's own file", true},
      {".b.tovarellebackup.tmp", nullptr, true},
      {"b.tovarellebackup.swp", nullptr, true},
      {".tovarelle-0123456789abcdef.tmp", "left by a killed export", false},
      {".tovarelle-0123456789abcdef.tmp.keep", "the user's", true},
      {".tovarelle-0123456789ABCDEF.tmp", "not our digits", true},
      {".tovarelle-notes.tmp", "the user's", true},
  };
  // The link target sits in the same folder, so a write through any link would show as changed
  // content here.
  std::ofstream(target) << "untouched";
  for (const Entry& e : entries) {
    if (e.content)
      std::ofstream(out_ / e.name) << e.content;
    else
      fs::create_symlink(target, out_ / e.name);
  }
  // A link of our own pattern is no file of ours.
  fs::create_symlink(target, out_ / ".tovarelle-fedcba9876543210.tmp");

  for (int round = 0; round < 2; ++round) {  // a new file, then one replaced
    ASSERT_EQ(ws_.ok("export_backup", path_arg(p)), nullptr);
    // split_backup accepts the result, which shows each round wrote a complete backup.
    EXPECT_TRUE(split_backup(file(p)));
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
  // Whatever the entries, the link target and the link with the temporary pattern always stay.
  std::set<std::string> expected = {"link-target", ".tovarelle-fedcba9876543210.tmp"};
  for (const Entry& e : entries) {
    if (!e.kept) continue;
    expected.insert(e.name);
    if (e.content) {
      EXPECT_EQ(file(out_ / e.name), e.content) << e.name;
    } else {
      EXPECT_TRUE(fs::is_symlink(out_ / e.name)) << e.name;
    }
  }
  // Comparing the whole listing also shows that the two exports left no temporary file of their
  // own.
  EXPECT_EQ(others(out_.path(), p), expected);
  EXPECT_EQ(file(target), "untouched");
}

TEST_F(BackupCommands, ImportOfAFolderGivesTheFileErrorOfReadingIt) {
  const fs::path p = backup_path("folder.tovarellebackup");
  fs::create_directory(p);
  // The OS text for reading a directory is passed through in the command's message.
  EXPECT_EQ(ws_.err("import_backup", path_arg(p)), "File error: Is a directory (os error 21)");
  EXPECT_TRUE(ws_.state().session) << "nothing was restored";
}

}  // namespace
}  // namespace tov
