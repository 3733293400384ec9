#include "app/startup.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <vector>

#include "lib/error_log.h"
#include "support/restart.h"
#include "support/signed_in.h"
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

// The vault's rename fails: refused outright, or done but its directory not forced to
// the device (the rename stands, and is answered as a failure).
Status refuse_vault(const fs::path& from, const fs::path& to) {
  if (from.filename() == "vault.json") return fail(io_error("Permission denied (os error 13)"));
  return rename_file(from, to);
}

Status vault_not_synced(const fs::path& from, const fs::path& to) {
  Status renamed = rename_file(from, to);
  if (renamed && to.filename() == "vault.json" && to.parent_path() != test::test_data_dir())
    return fail(io_error("Input/output error (os error 5)"));
  return renamed;
}

struct FailedVaultRename {
  const char* what;
  RenameFn rename;
  const char* error;
};

TEST(OldLayoutMove, AFailedVaultRenameMovesTheDatabaseBackAndIsLogged) {
  const FailedVaultRename cases[] = {
      {"refused", refuse_vault, "File error: Permission denied (os error 13)"},
      {"done but not forced to the device", vault_not_synced,
       "File error: Input/output error (os error 5)"},
  };
  for (const FailedVaultRename& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path& data = test::test_data_dir();
    test::remove_error_log();
    touch(data / "vault.json", "{vault}");
    touch(data / "tovarelle.db", "db");

    Status moved = move_old_layout(data, c.rename);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().display(), c.error);

    EXPECT_TRUE(fs::exists(data / "vault.json"));
    EXPECT_TRUE(fs::exists(data / "tovarelle.db")) << "the database is back beside its vault";
    EXPECT_TRUE(workspaces(data).empty()) << "no empty workspace is left behind";

    auto log = read_utf8_file(data / "errors.jsonl");
    ASSERT_TRUE(log);
    Json entry = Json::parse(log->substr(0, log->find('\n')));
    EXPECT_EQ(entry["source"], "backend");
    EXPECT_EQ(entry["message"], std::string("Moving old data failed: ") + c.error);
    EXPECT_FALSE(entry.contains("detail"));
    fs::remove(data / "vault.json");
    fs::remove(data / "tovarelle.db");
  }
}

// A move killed at each of its steps, then the program started again (its real start-up,
// in a process of its own): the old workspace is listed once, signs in with its username
// and password, and holds all of its clients; no other folder holds a database.
//
// The kills: a child process runs the move with renames that end the process before or
// after the rename numbered `at` (from 1), and refuse the one numbered `refuse`.
struct Kill {
  int at;
  bool after;
  int refuse = 0;
};
Kill g_kill;
int g_renames = 0;

Status dying_rename(const fs::path& from, const fs::path& to) {
  const int n = ++g_renames;
  if (n == g_kill.at && !g_kill.after) ::_exit(86);
  if (n == g_kill.refuse) return fail(io_error("Permission denied (os error 13)"));
  Status renamed = rename_file(from, to);
  if (n == g_kill.at) ::_exit(86);
  return renamed;
}

class CutOffMove : public test::SignedInWorkspace {
 protected:
  void SetUp() override {
    // An old single-workspace layout: a real vault and database at the top.
    const std::string id = create("Anna", "Salon Rita", test::kPassword);
    ASSERT_FALSE(id.empty());
    ok("complete_setup", {{"fields", {{"Name", "text", true}}}});
    for (const char* name : {"Ann", "Bo", "Cy"})
      ok("save_client", {{"id", nullptr}, {"values", {{"f1", name}}}});
    end_session();
    for (const char* name : {"vault.json", "tovarelle.db"}) {
      fs::rename(dir_of(id) / name, data_ / name);
      fs::copy_file(data_ / name, old_ / name);
    }
    fs::remove_all(data_ / "accounts");
  }

  void reset() {
    fs::remove_all(data_ / "accounts");
    for (const char* name : {"vault.json", "tovarelle.db"})
      fs::copy_file(old_ / name, data_ / name, fs::copy_options::overwrite_existing);
  }

  // A move in a process of its own that `kill` ends: whether it was ended there.
  bool killed_move(const Kill& kill) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      g_kill = kill;
      g_renames = 0;
      ::_exit(move_old_layout(data_.path(), dying_rename) ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 86;
  }

  // The workspaces listed, each as "username: clients" once signed in, and the folders
  // beside them that hold a database.
  std::string after_start() {
    std::string out;
    const Json status = ok("app_status");
    for (const Json& account : status["accounts"]) {
      const std::string id = account["id"].get<std::string>();
      out += account["username"].get<std::string>() + ":";
      auto [signed_in, text] = call("login", login_args(id));
      if (!signed_in) {
        out += " " + text + ";";
        continue;
      }
      for (const Json& client : ok("list_clients")) out += " " + client["f1"].get<std::string>();
      out += ";";
      end_session();
    }
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(data_ / "accounts", ec))
      if (!fs::exists(e.path() / "vault.json") && fs::exists(e.path() / "tovarelle.db"))
        out += " hidden: " + e.path().filename().string();
    for (const char* name : {"vault.json", "tovarelle.db"})
      if (fs::exists(data_ / name)) out += " left at the top: " + std::string(name);
    return out;
  }

  test::TempDir old_;
};

TEST_F(CutOffMove, TheNextStartFinishesTheMoveAtEveryKillPoint) {
  struct Case {
    const char* name;
    std::vector<Kill> kills;  // one killed start after another
  } cases[] = {
      {"before the database moves", {{1, false}}},
      {"after the database moved", {{1, true}}},
      {"after the database moved, and the next start before the vault moves",
       {{1, true}, {1, false}}},
      {"after the database moved, and the next start after the vault moved",
       {{1, true}, {1, true}}},
      {"after the vault moved", {{2, true}}},
      {"the vault's move refused, before the database goes back", {{3, false, 2}}},
      {"the vault's move refused, after the database went back", {{3, true, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    for (const Kill& kill : c.kills) ASSERT_TRUE(killed_move(kill));
    ASSERT_TRUE(test::start_program(data_.path()));
    EXPECT_EQ(after_start(), "Anna: Cy Bo Ann;");  // newest first
  }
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
