#include "app/startup.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "lib/error_log.h"
#include "support/temp_dir.h"
#include "support/test_data_dir.h"

namespace tov {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& p, std::string_view content) {
  std::ofstream(p) << content;
}

std::vector<fs::path> workspaces(const fs::path& data) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(data / "accounts", ec)) out.push_back(e.path());
  return out;
}

struct MoveCase {
  const char* name;
  bool vault, db;
  bool moves;
};

class OldLayoutMove : public ::testing::TestWithParam<MoveCase> {};

TEST_P(OldLayoutMove, MovesTheOldWorkspaceOnlyWhenItHasAVault) {
  const MoveCase& c = GetParam();
  test::TempDir data;
  if (c.vault) touch(data / "vault.json", "{vault}");
  if (c.db) touch(data / "tovarelle.db", "db");
  touch(data / "errors.jsonl", "");

  ASSERT_TRUE(move_old_layout(data.path()));

  auto moved = workspaces(data.path());
  EXPECT_TRUE(fs::exists(data / "errors.jsonl")) << "the error log stays at the top";
  if (!c.moves) {
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(fs::exists(data / "tovarelle.db"), c.db);
    return;
  }
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_TRUE(std::regex_match(moved[0].filename().string(), std::regex("[0-9a-f]{16}")));
  EXPECT_FALSE(fs::exists(data / "vault.json"));
  EXPECT_FALSE(fs::exists(data / "tovarelle.db"));
  EXPECT_TRUE(fs::exists(moved[0] / "vault.json"));
  EXPECT_EQ(fs::exists(moved[0] / "tovarelle.db"), c.db);
  struct stat st {};
  ASSERT_EQ(::stat(moved[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, OldLayoutMove,
                         ::testing::Values(MoveCase{"VaultAndDatabase", true, true, true},
                                           MoveCase{"VaultOnly", true, false, true},
                                           MoveCase{"DatabaseOnly", false, true, false},
                                           MoveCase{"Nothing", false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

Status refuse_vault(const fs::path& from, const fs::path& to) {
  if (from.filename() == "vault.json") return fail(io_error("Permission denied (os error 13)"));
  return rename_file(from, to);
}

TEST(OldLayoutMove, AFailedVaultRenameMovesTheDatabaseBackAndIsLogged) {
  const fs::path& data = test::test_data_dir();
  test::remove_error_log();
  touch(data / "vault.json", "{vault}");
  touch(data / "tovarelle.db", "db");

  Status moved = move_old_layout(data, refuse_vault);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().display(), "File error: Permission denied (os error 13)");

  EXPECT_TRUE(fs::exists(data / "vault.json"));
  EXPECT_TRUE(fs::exists(data / "tovarelle.db")) << "the database is back beside its vault";
  EXPECT_TRUE(workspaces(data).empty()) << "no empty workspace is left behind";

  auto log = read_utf8_file(data / "errors.jsonl");
  ASSERT_TRUE(log);
  Json entry = Json::parse(log->substr(0, log->find('\n')));
  EXPECT_EQ(entry["source"], "backend");
  EXPECT_EQ(entry["message"],
            "Moving old data failed: File error: Permission denied (os error 13)");
  EXPECT_FALSE(entry.contains("detail"));
  fs::remove(data / "vault.json");
  fs::remove(data / "tovarelle.db");
}

TEST(SetupApp, CreatesAnOwnerOnlyDataDirectory) {
  test::TempDir home;
  ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
  auto state = setup_app([](const std::string&, const Json&) {});
  ASSERT_TRUE(state) << state.error().display();
  const fs::path dir = home / "com.tovarelle.desktop";
  EXPECT_EQ((*state)->data_dir, dir);
  EXPECT_EQ(data_dir(), dir);
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE((*state)->session);
  // Keys live in this process's memory: no core dump of it, no other process reading it.
  EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
}

}  // namespace
}  // namespace tov
