// Backup and restore end to end through the pipe runner: the real start-up, sign-in and
// commands, with the workspace on disk in between.
#include <gtest/gtest.h>

#include "support/pipe_runner.h"
#include "support/temp_dir.h"

namespace tov {
namespace {

// The backup is made with auto-lock at 5 minutes and the organisation as created. Both are changed
// afterwards so the restore's effect on each can be seen.
TEST(BackupPipe, RestoreBringsBackTheDataAndTheVaultOfTheBackup) {
  test::TempDir xdg, out;
  const std::string backup = (out / "acme.tovarellebackup").string();
  test::PipeProcess pipe(xdg.path());

  Json recovery = pipe.ok(
      "create_account",
      {{"organisation", "Acme Dental"}, {"username", "anna"}, {"password", "a long secret 42"}});
  ASSERT_TRUE(recovery.is_string());
  pipe.ok("set_auto_lock_minutes", {{"minutes", 5}});
  EXPECT_EQ(pipe.ok("export_backup", {{"path", backup}}), nullptr);

  pipe.ok("set_auto_lock_minutes", {{"minutes", 30}});
  EXPECT_EQ(pipe.ok("set_organisation", {{"organisation", "Renamed"}}), "Renamed");
  EXPECT_EQ(pipe.ok("import_backup", {{"path", backup}}), nullptr);

  Json status = pipe.ok("app_status");
  EXPECT_TRUE(status["unlockedAccount"].is_null()) << status.dump();
  ASSERT_EQ(status["accounts"].size(), 1u);
  EXPECT_EQ(status["accounts"][0]["organisation"], "Acme Dental") << "the backup's vault";
  EXPECT_EQ(pipe.err("get_settings"), "The app is locked. Log in again.");

  const Json id = status["accounts"][0]["id"];
  EXPECT_EQ(
      pipe.ok("login", {{"accountId", id}, {"username", "anna"}, {"password", "a long secret 42"}}),
      nullptr);
  // The setting comes from the backup's database, read after the restored vault is unlocked with
  // the old password.
  EXPECT_EQ(pipe.ok("get_settings")["autoLockMinutes"], 5);
  Json history = pipe.ok("login_history");
  ASSERT_GE(history.size(), 3u);
  // Newest first: the sign-in just made, then the restore before it.
  EXPECT_EQ(history[0]["event"], "login");
  EXPECT_EQ(history[1]["event"], "restored");
  // The process is expected to end with status 0.
  EXPECT_EQ(pipe.finish(), 0);
}

}  // namespace
}  // namespace tov
