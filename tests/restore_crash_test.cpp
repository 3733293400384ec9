// A restore cut off before each of its file operations: a child process runs the restore
// and ends there, as a killed process does (what it wrote stays, nothing more happens).
// Afterwards the workspace's current password or the backup's signs in, and finds all
// of the data that goes with it. The next sign-in, or the next restore, leaves none of
// the cut-off restore's files, and the *.before-restore pair is still the one an earlier
// restore kept unless the cut-off one had put its data in place.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string_view>

#include "commands/backup_commands.h"
#include "db/sql.h"
#include "support/signed_in.h"
#include "workspace/backup_file.h"
#include "workspace/vault.h"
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

// Refuses the first write, as a full disk does: a restore that ends right after settling.
class RefusingOps : public FileOps {
 public:
  Status write_synced(const fs::path&, std::string_view) override {
    return fail(io_error("No space left on device (os error 28)"));
  }
};

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return "<missing>";
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Names in the folder but the pending vault, which sign-in keeps or drops by its own
// rules.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != kPendingVaultFile) names.insert(e.path().filename().string());
  return names;
}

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
    // What an earlier restore kept.
    std::ofstream(dir_ / "vault.json.before-restore") << "the vault an earlier restore replaced";
    std::ofstream(dir_ / "tovarelle.db.before-restore") << "the database it replaced";
    fs::copy(dir_, pristine_, fs::copy_options::recursive);
  }

  // Which pair the *.before-restore files are: "earlier", "current" (the pair this restore
  // replaces), or what they hold.
  std::string kept_pair(const fs::path& dir) const {
    const std::string vault = contents(dir / "vault.json.before-restore");
    const std::string db = contents(dir / "tovarelle.db.before-restore");
    for (const char* which : {"earlier", "current"}) {
      const bool earlier = std::string_view(which) == "earlier";
      const fs::path v = pristine_ / (earlier ? "vault.json.before-restore" : "vault.json");
      const fs::path d = pristine_ / (earlier ? "tovarelle.db.before-restore" : "tovarelle.db");
      if (vault == contents(v) && db == contents(d)) return which;
    }
    return vault.substr(0, 40) + " + " + db.substr(0, 40);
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

  // A real sign-in on a copy of the files as they are: the data it finds, or its error;
  // what it leaves in the folder beside the workspace's own files; the kept pair.
  struct SignIn {
    std::string seen;
    std::set<std::string> leftovers;
    std::string kept;
  };
  SignIn sign_in(const char* password) {
    const fs::path kept = data_ / "kept";
    fs::remove_all(kept);
    fs::copy(dir_, kept, fs::copy_options::recursive);
    auto [ok, text] =
        call("login", {{"accountId", id_}, {"username", "Anna"}, {"password", password}});
    SignIn out;
    out.seen = Json::parse(text).is_string() ? Json::parse(text).get<std::string>() : "";
    if (ok) {
      auto marker = Statement::prepare(state_.session->db.get(),
                                       "SELECT value FROM meta WHERE key = 'marker'");
      out.seen = marker && marker->step().value_or(false) ? "opens: " + marker->column_text(0)
                                                          : "opens, data unreadable";
      end_session();
    }
    out.leftovers = leftovers(dir_);
    out.kept = kept_pair(dir_);
    fs::remove_all(dir_);
    fs::rename(kept, dir_);
    return out;
  }

  // A restore on a copy of the files as they are that fails right after it began: what
  // it leaves beside the workspace's own files, and the kept pair.
  std::pair<std::set<std::string>, std::string> failed_restore() {
    const fs::path copy = data_ / "copy";
    fs::remove_all(copy);
    fs::copy(dir_, copy, fs::copy_options::recursive);
    RefusingOps refusing;
    EXPECT_FALSE(restore_workspace_files(copy, "V", "D", refusing));
    return {leftovers(copy), kept_pair(copy)};
  }

  static std::set<std::string> leftovers(const fs::path& dir) {
    std::set<std::string> names = names_in(dir);
    for (const char* own : {"vault.json", "tovarelle.db", "logins.jsonl",
                            "vault.json.before-restore", "tovarelle.db.before-restore"})
      names.erase(own);
    return names;
  }

  fs::path backup_ = data_ / "saved.tovarellebackup";
  fs::path pristine_ = data_ / "pristine";
  std::string id_;
  fs::path dir_;
  DataKey key_;
};

TEST_F(RestoreCrash, OnePasswordAlwaysOpensAllOfItsDataAndNothingIsLeft) {
  const std::string current = "opens: current", backup = "opens: backup";
  const std::string wrong = "Wrong username or password.";
  const std::string damaged = "Couldn't unlock the database. The data file may be damaged.";
  struct Case {
    const char* killed_before;  // null: the restore ran to its end
    std::string current_password;
    std::string backup_password;
    const char* kept;  // the *.before-restore pair afterwards
  } cases[] = {
      {"write tovarelle.db.restore-tmp", current, wrong, "earlier"},
      {"write vault.next.json.tmp", current, wrong, "earlier"},
      {"rename vault.next.json.tmp to vault.next.json", current, wrong, "earlier"},
      {"keep vault.json as vault.json.restore-kept", current, wrong, "earlier"},
      {"keep tovarelle.db as tovarelle.db.restore-kept", current, wrong, "earlier"},
      {"rename tovarelle.db.restore-tmp to tovarelle.db", current, wrong, "earlier"},
      // The database is the backup's, vault.json still the current one: the backup's
      // vault waits as the pending vault, which sign-in tries for a refused password.
      {"rename vault.next.json to vault.json", damaged, backup, "current"},
      {"rename vault.json.restore-kept to vault.json.before-restore", wrong, backup, "current"},
      {"rename tovarelle.db.restore-kept to tovarelle.db.before-restore", wrong, backup, "current"},
      {"sync the folder", wrong, backup, "current"},
      {nullptr, wrong, backup, "current"},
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

    for (const auto& [password, expected] : {std::pair{kCurrentPassword, c.current_password},
                                             std::pair{kBackupPassword, c.backup_password}}) {
      SCOPED_TRACE(password);
      const SignIn after = sign_in(password);
      EXPECT_EQ(after.seen, expected);
      EXPECT_EQ(after.leftovers, std::set<std::string>{});
      EXPECT_EQ(after.kept, c.kept);
    }
    const auto [leftovers, kept] = failed_restore();
    EXPECT_EQ(leftovers, std::set<std::string>{}) << "after the next restore";
    EXPECT_EQ(kept, c.kept) << "after the next restore";
  }
}

}  // namespace
}  // namespace tov
