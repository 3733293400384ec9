// A restore cut off before each of its file operations: a child process runs the restore
// and ends there, as a killed process does (what it wrote stays, nothing more happens).
// Then the program starts again (its real start-up, in a process of its own), and the
// workspace's own username and password or the backup's (another username, as when a
// backup moves to another computer) sign in and find all of the data that goes with
// them, the workspace listed under the name that opens it. The next sign-in, or the next
// restore, leaves none of the cut-off restore's files, and the *.before-restore pair is
// still the one an earlier restore kept unless the cut-off one had put its data in place.
// The same for what restores of earlier versions, cut off, left.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "commands/backup_commands.h"
#include "db/sql.h"
#include "lib/error_log.h"
#include "support/restart.h"
#include "support/signed_in.h"
#include "support/test_data_dir.h"
#include "workspace/backup_file.h"
#include "workspace/vault.h"
#include "workspace/workspace.h"

namespace tov {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBackupPassword = "a quiet evening";
constexpr const char* kCurrentPassword = "another long phrase";
constexpr int kKilled = 86, kOtherStep = 87;

// The two sides of a restore: the workspace's own sign-in and the backup's.
struct Side {
  const char* username;
  const char* password;
};
constexpr Side kCurrent{"Anna", kCurrentPassword};
constexpr Side kBackup{"Bea", kBackupPassword};

const std::string kOpensCurrent = "opens: current [Dee, Eli, Fay, Gus]";
const std::string kOpensBackup = "opens: backup [Ann, Bo, Cy]";
const std::string kWrong = "Wrong username or password.";
const std::string kDamaged = "Couldn't unlock the database. The data file may be damaged.";
const std::string kInvalid = "This file isn't a valid Tovarelle backup.";
const std::string kPutBack = kRestorePutBackMessage;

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
    // The backup: another workspace (on another computer, say), with its own username.
    const std::string other = create(kBackup.username, "Studio Bea", kBackup.password);
    ASSERT_FALSE(other.empty());
    add_clients({"Ann", "Bo", "Cy"});
    mark("backup");
    ASSERT_TRUE(call("export_backup", {{"path", backup_.string()}}).first);
    backup_key_ = state_.session->key.clone();
    end_session();
    fs::remove_all(dir_of(other));
    // The workspace it is restored into, with data of its own.
    id_ = create(kCurrent.username, "Salon Rita", kCurrent.password);
    ASSERT_FALSE(id_.empty());
    dir_ = dir_of(id_);
    add_clients({"Dee", "Eli", "Fay", "Gus"});
    mark("current");
    key_ = state_.session->key.clone();
    end_session();
    // What an earlier restore kept.
    std::ofstream(dir_ / "vault.json.before-restore") << "the vault an earlier restore replaced";
    std::ofstream(dir_ / "tovarelle.db.before-restore") << "the database it replaced";
    fs::copy(dir_, pristine_, fs::copy_options::recursive);
  }

  void add_clients(std::initializer_list<const char*> names) {
    ok("complete_setup", {{"fields", {{"Name", "text", true}}}});
    for (const char* name : names) ok("save_client", {{"id", nullptr}, {"values", {{"f1", name}}}});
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
    if (vault == "<missing>" && db == "<missing>") return "none";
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

  // The username the sign-in screen lists the workspace under ("" when it isn't the one
  // workspace listed).
  std::string listed() {
    const Json accounts = ok("app_status")["accounts"];
    if (accounts.size() != 1 || accounts[0]["id"] != id_) return accounts.dump();
    return accounts[0]["username"].get<std::string>();
  }

  // A real sign-in: the data it finds ("opens: " the marker and the clients' names), or
  // its error.
  std::string sign_in(const Side& side) {
    auto [ok, text] = call(
        "login", {{"accountId", id_}, {"username", side.username}, {"password", side.password}});
    if (!ok) return Json::parse(text).get<std::string>();
    std::string seen = "opens: ";
    auto marker =
        Statement::prepare(state_.session->db.get(), "SELECT value FROM meta WHERE key = 'marker'");
    seen += marker && marker->step().value_or(false) ? marker->column_text(0) : "?";
    std::set<std::string> names;
    for (const Json& client : this->ok("list_clients")) names.insert(client["f1"]);
    end_session();
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
    return seen + " [" + list + "]";
  }

  // Signs in on a copy of the files as they are with each of `sides` in turn (a refused
  // one first shows that a refused sign-in destroys nothing): what each found, and then
  // where the workspace is listed, what is left in the folder beside its own files, and
  // the kept pair.
  struct SignIns {
    std::vector<std::string> seen;
    std::string listed;
    std::set<std::string> leftovers;
    std::string kept;
  };
  SignIns sign_ins(std::initializer_list<Side> sides) {
    const fs::path kept = data_ / "kept";
    fs::remove_all(kept);
    fs::copy(dir_, kept, fs::copy_options::recursive);
    SignIns out;
    for (const Side& side : sides) out.seen.push_back(sign_in(side));
    out.listed = listed();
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
  DataKey backup_key_;
};

TEST_F(RestoreCrash, OneSideAlwaysOpensAllOfItsDataAndNothingIsLeft) {
  struct Case {
    const char* killed_before;  // null: the restore ran to its end
    bool backup_side;           // the backup's data is in: its username and password open it
    const char* kept;           // the *.before-restore pair afterwards
  } cases[] = {
      {"write tovarelle.db.restore-tmp", false, "earlier"},
      {"write vault.next.json.tmp", false, "earlier"},
      {"rename vault.next.json.tmp to vault.next.json", false, "earlier"},
      {"keep vault.json as vault.json.restore-kept", false, "earlier"},
      {"keep tovarelle.db as tovarelle.db.restore-kept", false, "earlier"},
      {"write tovarelle.db.restore-unopened", false, "earlier"},
      {"rename tovarelle.db.restore-tmp to tovarelle.db", false, "earlier"},
      // The database is the backup's, vault.json still the workspace's own: the start-up
      // makes the backup's vault, waiting as the pending vault, current.
      {"rename vault.next.json to vault.json", true, "current"},
      {"rename vault.json.restore-kept to vault.json.before-restore", true, "current"},
      {"rename tovarelle.db.restore-kept to tovarelle.db.before-restore", true, "current"},
      {"sync the folder", true, "current"},
      {nullptr, true, "current"},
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
    ASSERT_TRUE(test::start_program(data_.path()));

    const Side& opens = c.backup_side ? kBackup : kCurrent;
    const Side& refused = c.backup_side ? kCurrent : kBackup;
    EXPECT_EQ(listed(), opens.username) << "before signing in";
    const SignIns after = sign_ins({refused, opens});
    EXPECT_EQ(after.seen, (std::vector{kWrong, c.backup_side ? kOpensBackup : kOpensCurrent}));
    EXPECT_EQ(after.listed, opens.username);
    EXPECT_EQ(after.leftovers, std::set<std::string>{});
    EXPECT_EQ(after.kept, c.kept);
    const auto [leftovers, kept] = failed_restore();
    EXPECT_EQ(leftovers, std::set<std::string>{}) << "after the next restore";
    EXPECT_EQ(kept, c.kept) << "after the next restore";
  }
}

// Restores of earlier versions staged differently; cut off, they left states that only a
// password can tell apart. Built here file by file, from the real vaults and databases of
// both sides.
TEST_F(RestoreCrash, WhatEarlierVersionsLeftOpensWithTheRightSide) {
  const std::string backup_bytes = contents(backup_);
  const BackupParts backup = *split_backup(backup_bytes);
  const std::string current_vault = contents(pristine_ / "vault.json");
  const std::string current_db = contents(pristine_ / "tovarelle.db");
  using Files = std::map<std::string, std::string>;
  const Files current_kept = {{"vault.json.before-restore", current_vault},
                              {"tovarelle.db.before-restore", current_db}};
  auto with = [](Files base, const Files& more) {
    for (const auto& [k, v] : more) base[k] = v;
    return base;
  };
  struct Case {
    const char* name;
    Files files;
    bool backup_side;
    std::string backup_password_under_listed_name;  // the name the sign-in screen fills in
  } cases[] = {
      {"vault staged as vault.json.restore-tmp, cut off after the database went in",
       with(current_kept, {{"vault.json", current_vault},
                           {"tovarelle.db", std::string(backup.database)},
                           {"vault.json.restore-tmp", std::string(backup.vault)}}),
       true, kOpensBackup},
      {"vault staged as vault.json.restore-tmp, cut off before the database went in",
       with(current_kept, {{"vault.json", current_vault},
                           {"tovarelle.db", current_db},
                           {"tovarelle.db.restore-tmp", std::string(backup.database)},
                           {"vault.json.restore-tmp", std::string(backup.vault)}}),
       false, kWrong},
      {"vault staged as the pending vault, cut off after the database went in",
       with(current_kept, {{"vault.json", current_vault},
                           {"tovarelle.db", std::string(backup.database)},
                           {"vault.next.json", std::string(backup.vault)}}),
       true, kOpensBackup},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    for (const auto& [name, bytes] : c.files) std::ofstream(dir_ / name, std::ios::binary) << bytes;
    ASSERT_TRUE(test::start_program(data_.path()));
    // Which vault opens the database is not in the files: the workspace is still listed
    // under the name of its vault.json until a sign-in finds out.
    EXPECT_EQ(listed(), kCurrent.username) << "before signing in";

    const Side& opens = c.backup_side ? kBackup : kCurrent;
    const Side& refused = c.backup_side ? kCurrent : kBackup;
    const SignIns after = sign_ins({refused, opens});
    EXPECT_EQ(after.seen, (std::vector{c.backup_side ? kDamaged : kWrong,
                                       c.backup_side ? kOpensBackup : kOpensCurrent}));
    EXPECT_EQ(after.listed, opens.username);
    EXPECT_EQ(after.leftovers, std::set<std::string>{});
    EXPECT_EQ(after.kept, "current");

    const Side listed_name{kCurrent.username, kBackup.password};
    EXPECT_EQ(sign_ins({listed_name}).seen, std::vector{c.backup_password_under_listed_name});
  }
}

// A backup whose database part is damaged (cut short on a USB stick, a sync conflict's
// copy, one flipped byte, random bytes, a file that isn't ours) never takes the workspace
// away: what can't be a database is refused before anything is replaced, and what only
// the backup's key can tell is restored and put back at its first sign-in, the workspace
// then signing in as before with all of its data.
TEST_F(RestoreCrash, ADamagedDatabasePartIsRefusedOrPutBackAtTheFirstSignIn) {
  const std::string backup_bytes = contents(backup_);
  const BackupParts backup = *split_backup(backup_bytes);
  const std::string db(backup.database);
  ASSERT_GE(db.size(), 3 * 4096u);
  ASSERT_EQ(db.size() % 4096, 0u);
  auto flipped = [&](std::size_t at) {
    std::string out = db;
    out[at] = static_cast<char>(out[at] ^ 0x10);
    return out;
  };
  // A database of the backup's own key that is not the program's schema.
  auto hostile = [&](const char* sql) {
    const fs::path made = data_ / "hostile.db";
    fs::remove(made);
    std::ofstream(made, std::ios::binary) << db;
    {
      Database handle = *open_database(made, backup_key_);
      EXPECT_TRUE(exec_batch(handle.get(), std::string("PRAGMA foreign_keys = OFF; ") + sql));
    }
    return contents(made);
  };
  std::string random(5 * 4096, '\0');
  for (std::size_t i = 0; i < random.size(); ++i)
    random[i] = static_cast<char>((i * 7919 + 13) % 251);
  std::string plain = std::string("SQLite format 3\0", 16) + std::string(4096 - 16, '\0');

  struct Case {
    const char* name;
    std::string database;
    bool refused;  // else restored, and put back at the first sign-in
  } cases[] = {
      {"one byte", "x", true},
      {"less than a page", db.substr(0, 4095), true},
      {"cut short inside a page", db.substr(0, db.size() - 100), true},
      {"a plain SQLite file", plain, true},
      {"cut short on a page boundary", db.substr(0, db.size() - 4096), false},
      {"a flipped byte in the first page", flipped(100), false},
      {"a flipped byte in the last page", flipped(db.size() - 200), false},
      {"random bytes", random, false},
      {"a recursive view in place of clients",
       hostile("DROP TABLE clients; CREATE VIEW clients AS WITH RECURSIVE r(n) AS (SELECT 1 "
               "UNION ALL SELECT n + 1 FROM r) SELECT n AS id, '' AS created_at, '' AS "
               "updated_at, '' AS f1 FROM r;"),
       false},
      {"a trigger that empties clients",
       hostile("CREATE TRIGGER wipe AFTER INSERT ON clients BEGIN DELETE FROM clients; END;"),
       false},
  };
  const fs::path damaged = data_ / "damaged.tovarellebackup";
  test::test_data_dir();  // where the error log of this process goes
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_and_open();
    std::ofstream(damaged, std::ios::binary | std::ios::trunc)
        << encode_backup(backup.vault, c.database);
    const CommandResult restored = restore_backup(state_, damaged.string(), real_file_ops());
    if (c.refused) {
      ASSERT_FALSE(restored);
      EXPECT_EQ(restored.error().display(), kInvalid);
      EXPECT_TRUE(state_.session) << "nothing was replaced: the workspace stays open";
      end_session();
      EXPECT_EQ(names_in(dir_), names_in(pristine_));
      EXPECT_EQ(contents(dir_ / "tovarelle.db"), contents(pristine_ / "tovarelle.db"));
      EXPECT_EQ(sign_in(kCurrent), kOpensCurrent);
      continue;
    }
    ASSERT_TRUE(restored) << restored.error().display();
    EXPECT_EQ(listed(), kBackup.username);
    const SignIns after = sign_ins({kBackup, kCurrent, kBackup});
    EXPECT_EQ(after.seen, (std::vector{kPutBack, kOpensCurrent, kWrong}));
    EXPECT_EQ(after.listed, kCurrent.username);
    EXPECT_EQ(after.leftovers, std::set<std::string>{});
    EXPECT_EQ(after.kept, "none");
    const std::string log = contents(test::test_data_dir() / "errors.jsonl");
    EXPECT_NE(log.rfind("the workspace was put back as it was before the restore"),
              std::string::npos);
  }
}

// The put-back cut off before each of its file operations: the next start-up finishes it,
// or, cut off before it began, the next sign-in with the backup's password does it again.
TEST_F(RestoreCrash, APutBackCutOffIsFinishedAndTheWorkspaceOpensAsBefore) {
  const std::string backup_bytes = contents(backup_);
  const BackupParts backup = *split_backup(backup_bytes);
  const fs::path damaged = data_ / "damaged.tovarellebackup";
  std::ofstream(damaged, std::ios::binary) << encode_backup(
      backup.vault, std::string(backup.database.substr(0, 4096)) + std::string(4096, 'x'));
  struct Case {
    const char* killed_before;  // null: the put-back ran to its end
    bool began;                 // the put-back had begun, so the start-up finishes it
  } cases[] = {
      {"write tovarelle.db.putting-back", false},
      {"rename tovarelle.db.before-restore to tovarelle.db", true},
      {"rename vault.json.before-restore to vault.json", true},
      {"sync the folder", true},
      {nullptr, true},
  };
  int step = 0;
  for (const Case& c : cases) {
    ++step;
    SCOPED_TRACE(c.killed_before ? c.killed_before : "not killed");
    reset_and_open();
    ASSERT_TRUE(restore_backup(state_, damaged.string(), real_file_ops()));
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      DyingOps ops(c.killed_before ? step : 0, c.killed_before ? c.killed_before : "");
      std::lock_guard guard(vault_lock());
      settle_restore_leftovers(dir_);
      ::_exit(put_back_replaced_pair(dir_, ops) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), c.killed_before ? kKilled : 0);
    ASSERT_TRUE(test::start_program(data_.path()));

    EXPECT_EQ(listed(), c.began ? kCurrent.username : kBackup.username) << "before signing in";
    const SignIns after = sign_ins({kBackup, kCurrent});
    EXPECT_EQ(after.seen, (std::vector{c.began ? kWrong : kPutBack, kOpensCurrent}));
    EXPECT_EQ(after.listed, kCurrent.username);
    EXPECT_EQ(after.leftovers, std::set<std::string>{});
    EXPECT_EQ(after.kept, "none");
  }
}

}  // namespace
}  // namespace tov
