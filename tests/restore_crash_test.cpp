// A restore cut off before each of its file operations: a child process runs the restore
// and ends there, as a killed process does (what it wrote stays, nothing more happens).
// Afterwards the workspace's current password or the backup's signs in, and finds all
// of the data that goes with it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "commands/backup_commands.h"
#include "db/sql.h"
#include "support/signed_in.h"
#include "workspace/backup_file.h"
#include "workspace/workspace.h"

namespace tov {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBackupPassword = "a quiet evening";
constexpr const char* kCurrentPassword = "another long phrase";
constexpr int kKilled = 86, kOtherStep = 87;

// Ends the process before its `at`-th call (from 1), after checking that the call is
// the one the test expects there.
class DyingOps : public FileOps {
 public:
  DyingOps(int at, std::string expected) : at_(at), expected_(std::move(expected)) {}

  Status write_synced(const fs::path& p, std::string_view b) override {
    step("write " + p.filename().string());
    return FileOps::write_synced(p, b);
  }
  Result<fs::path> write_new(const fs::path& d, std::string_view b) override {
    step("write new");
    return FileOps::write_new(d, b);
  }
  Status rename(const fs::path& f, const fs::path& t) override {
    step("rename " + f.filename().string() + " to " + t.filename().string());
    return FileOps::rename(f, t);
  }
  Status keep_copy(const fs::path& f, const fs::path& t) override {
    step("keep " + f.filename().string() + " as " + t.filename().string());
    return FileOps::keep_copy(f, t);
  }
  Status sync_dir(const fs::path& d) override {
    step("sync the folder");
    return FileOps::sync_dir(d);
  }

 private:
  void step(const std::string& name) {
    if (++calls_ != at_) return;
    if (name != expected_) {
      std::fprintf(stderr, "step %d is \"%s\"\n", at_, name.c_str());
      ::_exit(kOtherStep);
    }
    ::_exit(kKilled);
  }
  int at_;
  std::string expected_;
  int calls_ = 0;
};

class RestoreCrash : public test::SignedInWorkspace {
 protected:
  void SetUp() override {
    // The backup: made with the first password, holding the data as it was then.
    id_ = create("Anna", "Salon Rita", kBackupPassword);
    ASSERT_FALSE(id_.empty());
    dir_ = dir_of(id_);
    mark("backup");
    ASSERT_TRUE(call("export_backup", {{"path", backup_.string()}}).first);
    // The workspace since: a new password (so a new data key) and newer data.
    ASSERT_TRUE(call("change_password",
                     {{"currentPassword", kBackupPassword}, {"newPassword", kCurrentPassword}})
                    .first);
    mark("current");
    key_ = state_.session->key.clone();
    end_session();
    fs::copy(dir_, pristine_, fs::copy_options::recursive);
  }

  void mark(const char* data) {
    ASSERT_TRUE(exec_batch(state_.session->db.get(),
                           std::string("INSERT OR REPLACE INTO meta (key, value) VALUES "
                                       "('marker', '") +
                               data + "');"));
  }

  // The workspace as it was before the restore, open.
  void reset_and_open() {
    end_session();
    fs::remove_all(dir_);
    fs::copy(pristine_, dir_, fs::copy_options::recursive);
    ASSERT_TRUE(open_workspace(state_, id_, key_.clone()));
  }

  // A real sign-in on a copy of the files as they are: the data it finds, or its error.
  std::string sign_in(const char* password) {
    const fs::path kept = data_ / "kept";
    fs::remove_all(kept);
    fs::copy(dir_, kept, fs::copy_options::recursive);
    auto [ok, text] =
        call("login", {{"accountId", id_}, {"username", "Anna"}, {"password", password}});
    std::string seen = Json::parse(text).is_string() ? Json::parse(text).get<std::string>() : "";
    if (ok) {
      auto marker = Statement::prepare(state_.session->db.get(),
                                       "SELECT value FROM meta WHERE key = 'marker'");
      seen = marker && marker->step().value_or(false) ? "opens: " + marker->column_text(0)
                                                      : "opens, data unreadable";
      end_session();
    }
    fs::remove_all(dir_);
    fs::rename(kept, dir_);
    return seen;
  }

  fs::path backup_ = data_ / "saved.tovarellebackup";
  fs::path pristine_ = data_ / "pristine";
  std::string id_;
  fs::path dir_;
  DataKey key_;
};

TEST_F(RestoreCrash, OnePasswordAlwaysOpensAllOfItsData) {
  const std::string current = "opens: current", backup = "opens: backup";
  const std::string wrong = "Wrong username or password.";
  const std::string damaged = "Couldn't unlock the database. The data file may be damaged.";
  struct Case {
    const char* killed_before;  // null: the restore ran to its end
    std::string current_password;
    std::string backup_password;
  } cases[] = {
      {"write tovarelle.db.restore-tmp", current, wrong},
      {"write vault.next.json.tmp", current, wrong},
      {"rename vault.next.json.tmp to vault.next.json", current, wrong},
      {"keep vault.json as vault.json.before-restore", current, wrong},
      {"keep tovarelle.db as tovarelle.db.before-restore", current, wrong},
      {"rename tovarelle.db.restore-tmp to tovarelle.db", current, wrong},
      // The database is the backup's, vault.json still the current one: the backup's
      // vault waits as the pending vault, which sign-in tries for a refused password.
      {"rename vault.next.json to vault.json", damaged, backup},
      {"sync the folder", wrong, backup},
      {nullptr, wrong, backup},
  };
  int step = 0;
  for (const Case& c : cases) {
    ++step;
    SCOPED_TRACE(c.killed_before ? c.killed_before : "not killed");
    reset_and_open();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      DyingOps ops(c.killed_before ? step : 0, c.killed_before ? c.killed_before : "");
      ::_exit(restore_backup(state_, backup_.string(), ops) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), c.killed_before ? kKilled : 0);
    // The parent's session saw none of it: end it without touching the files.
    end_session();

    EXPECT_EQ(sign_in(kCurrentPassword), c.current_password);
    EXPECT_EQ(sign_in(kBackupPassword), c.backup_password);
  }
}

}  // namespace
}  // namespace tov
