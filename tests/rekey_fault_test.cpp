// The re-key under failure: at every write, sync, truncate and delete that SQLite makes
// while re-keying, a disk that fails once, a disk that stays broken, and a process that
// dies there (a forked child, killed at each step). After each, the data must still open
// with the key of one of the vault files, the files and the session must be in one of the
// states the re-key promises, and a real sign-in must reach a consistent state.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>

#include "commands/recovery_commands.h"
#include "db/session.h"
#include "db/sql.h"
#include "support/fault_vfs.h"
#include "support/signed_in.h"
#include "workspace/keys.h"
#include "workspace/vault.h"
#include "workspace/workspace.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
using Mode = test::FaultVfs::Mode;

constexpr const char* kOldPassword = "a quiet evening";
constexpr const char* kNewPassword = "another long phrase";

bool same_key(const DataKey& a, const DataKey& b) {
  return sodium_memcmp(a.data(), b.data(), DataKey::size()) == 0;
}

// What the data reads as: enough of it that a page under the wrong key, or lost, shows.
std::string signature(sqlite3* db) {
  auto st = Statement::prepare(db,
                               "SELECT count(*) || ':' || total(length(created_at)) || ':' || "
                               "hex((SELECT created_at FROM clients ORDER BY rowid LIMIT 1 "
                               "OFFSET 377)) || ':' || (SELECT value FROM meta WHERE key = "
                               "'marker') FROM clients");
  if (!st) return "unreadable";
  auto row = st->step();
  if (!row || !*row) return "unreadable";
  return st->column_text(0);
}

class RekeyFaults : public test::SignedInWorkspace {
 protected:
  void SetUp() override {
    id_ = create("Anna", "Salon Rita", kOldPassword);
    ASSERT_FALSE(id_.empty());
    dir_ = dir_of(id_);
    {
      std::lock_guard lock(state_.session_mutex);
      old_key_ = state_.session->key.clone();
      sqlite3* db = state_.session->db.get();
      // About 90 pages: every one of them is rewritten by the re-key.
      ASSERT_TRUE(exec_batch(db,
                             // Random bytes in clients, a table of the schema's own.
                             "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c "
                             "WHERE i < 800) INSERT INTO clients (created_at, updated_at) "
                             "SELECT randomblob(100), '' FROM c;"
                             "INSERT INTO meta (key, value) VALUES ('marker', 'kept');"));
      signature_ = signature(db);
      drop_session(*state_.session);
      state_.session.reset();
    }
    fs::copy(dir_, pristine_, fs::copy_options::recursive);
    old_vault_ = *load_vault(dir_);
    auto keys = new_vault_keys("Anna", "Salon Rita", kNewPassword);
    ASSERT_TRUE(keys);
    new_vault_ = keys->vault;
    new_key_ = keys->data_key.clone();
  }

  // The workspace as it was before the re-key, open as the Session.
  void restore_and_open() {
    state_.session.reset();
    fs::remove_all(dir_);
    fs::copy(pristine_, dir_, fs::copy_options::recursive);
    ASSERT_TRUE(open_workspace(state_, id_, old_key_.clone()));
  }

  enum class VaultFile { Missing, Old, New, Other };
  VaultFile vault_at(const char* name) {
    auto v = read_vault_file(dir_ / name);
    if (!v) return VaultFile::Other;
    if (!*v) return VaultFile::Missing;
    if (**v == old_vault_) return VaultFile::Old;
    if (**v == new_vault_) return VaultFile::New;
    return VaultFile::Other;
  }

  // Which key of which vault file opens the data with everything in it, tried in
  // sign-in's order (vault.json, then vault.next.json), on a read-write connection as
  // sign-in opens it (which rolls back a journal left behind). "" when none does.
  std::string opening_key() {
    for (const char* name : {kVaultFile, kPendingVaultFile}) {
      const VaultFile v = vault_at(name);
      if (v != VaultFile::Old && v != VaultFile::New) continue;
      auto db = open_database(dir_ / kDatabaseFileName, v == VaultFile::Old ? old_key_ : new_key_);
      if (db && signature(db->get()) == signature_) return v == VaultFile::Old ? "old" : "new";
    }
    return "";
  }

  // The state right after a failed or passed re-key, with the session as it left it.
  // Answers its name; fails the test when it is none of the promised ones.
  std::string check_outcome(const Status& rekeyed) {
    const VaultFile current = vault_at(kVaultFile);
    const VaultFile pending = vault_at(kPendingVaultFile);
    std::lock_guard lock(state_.session_mutex);
    Session* s = state_.session ? &*state_.session : nullptr;
    if (rekeyed) {
      EXPECT_TRUE(s && same_key(s->key, new_key_));
      EXPECT_EQ(current, VaultFile::New);
      EXPECT_EQ(pending, VaultFile::Missing);
      if (s) {
        EXPECT_EQ(signature(s->db.get()), signature_);
      }
      EXPECT_TRUE(database_opens_with(dir_ / kDatabaseFileName, new_key_));
      return "re-keyed";
    }
    EXPECT_EQ(rekeyed.error().kind, AppError::Kind::Db) << rekeyed.error().debug();
    // Whichever write, sync or delete failed, the answer names the cause.
    EXPECT_EQ(rekeyed.error().text.rfind("the database could not be re-keyed (", 0), 0u)
        << rekeyed.error().debug();
    EXPECT_EQ(current, VaultFile::Old);
    if (s) {
      // Still open on the old key, on a connection that reads and writes the file as it is.
      EXPECT_TRUE(same_key(s->key, old_key_));
      EXPECT_EQ(pending, VaultFile::Missing);
      EXPECT_EQ(signature(s->db.get()), signature_);
      EXPECT_TRUE(exec_batch(s->db.get(),
                             "INSERT INTO meta VALUES ('probe', '1');"
                             "DELETE FROM meta WHERE key = 'probe';"));
      EXPECT_TRUE(database_opens_with(dir_ / kDatabaseFileName, old_key_));
      return "failed, open on the old key";
    }
    EXPECT_NE(pending, VaultFile::Other);
    return pending == VaultFile::New ? "failed, locked, both vaults kept"
                                     : "failed, locked, old vault only";
  }

  // A real sign-in with each password, on a copy of the state, the wrong one first.
  void check_sign_in(const std::string& opens_with) {
    const fs::path copy = data_ / "signin-copy";
    fs::remove_all(copy);
    fs::copy(dir_, copy, fs::copy_options::recursive);
    const bool old_opens = opens_with == "old";
    auto login = [&](const char* password) {
      return call("login", login_args(id_, "Anna", password));
    };
    auto [wrong_ok, wrong_text] = login(old_opens ? kNewPassword : kOldPassword);
    EXPECT_FALSE(wrong_ok) << wrong_text;
    auto [right_ok, right_text] = login(old_opens ? kOldPassword : kNewPassword);
    EXPECT_TRUE(right_ok) << right_text;
    {
      std::lock_guard lock(state_.session_mutex);
      ASSERT_TRUE(state_.session);
      EXPECT_EQ(signature(state_.session->db.get()), signature_);
      drop_session(*state_.session);
      state_.session.reset();
    }
    // Consistent: one vault, and it opens the whole file.
    EXPECT_EQ(vault_at(kPendingVaultFile), VaultFile::Missing);
    EXPECT_EQ(vault_at(kVaultFile), old_opens ? VaultFile::Old : VaultFile::New);
    EXPECT_TRUE(database_opens_with(dir_ / kDatabaseFileName, old_opens ? old_key_ : new_key_));
    ++sign_ins_;
    fs::remove_all(dir_);
    fs::rename(copy, dir_);
  }

  // After one injection: the data opens with some vault's key, and each kind of outcome
  // gets one real sign-in.
  void check_afterwards(const std::string& outcome) {
    {
      std::lock_guard lock(state_.session_mutex);
      if (state_.session) {
        drop_session(*state_.session);
        state_.session.reset();
      }
    }
    const std::string opens = [&] {
      // On a copy: the real sign-in below must meet the state as the re-key left it.
      const fs::path copy = data_ / "probe-copy";
      fs::remove_all(copy);
      fs::copy(dir_, copy, fs::copy_options::recursive);
      std::string key = opening_key();
      fs::remove_all(dir_);
      fs::rename(copy, dir_);
      return key;
    }();
    EXPECT_NE(opens, "") << outcome << ": no password opens the data any more";
    ++states_checked_;
    if (opens.empty() || !seen_.insert(outcome + " / opens with the " + opens + " key").second)
      return;
    check_sign_in(opens);
  }

  void report(const char* what, std::uint64_t points) {
    std::printf("%s: %llu injection points, %d states checked, %d real sign-ins\n", what,
                static_cast<unsigned long long>(points), states_checked_, sign_ins_);
    for (const auto& s : seen_) std::printf("  seen: %s\n", s.c_str());
  }

  fs::path pristine_ = data_ / "pristine";
  std::string id_;
  fs::path dir_;
  DataKey old_key_, new_key_;
  Vault old_vault_, new_vault_;
  std::string signature_;
  std::set<std::string> seen_;
  int states_checked_ = 0;
  int sign_ins_ = 0;
};

class RekeyDiskFaults : public RekeyFaults, public testing::WithParamInterface<Mode> {};

TEST_P(RekeyDiskFaults, EveryMutationOfTheRekey) {
  test::FaultVfs vfs;
  std::uint64_t n = 1;
  for (;; ++n) {
    SCOPED_TRACE("fault at call " + std::to_string(n));
    restore_and_open();
    vfs.arm(GetParam(), n);
    const Status rekeyed = rekey_workspace(state_, dir_, new_vault_, new_key_.clone());
    const bool fired = vfs.fired();
    vfs.disarm();
    if (!fired) {
      // Past the last mutation: the re-key ran untouched.
      EXPECT_TRUE(rekeyed) << rekeyed.error().debug();
      break;
    }
    check_afterwards(check_outcome(rekeyed));
    if (HasFailure()) break;
  }
  EXPECT_GT(n, 50u);  // every page of the file was written
  report(GetParam() == Mode::FailOnce ? "disk fails once" : "disk stays broken", n - 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, RekeyDiskFaults, testing::Values(Mode::FailOnce, Mode::FailFromOn),
                         [](const auto& info) {
                           return info.param == Mode::FailOnce ? "FailOnce" : "FailFromOn";
                         });

// A re-key the disk stops says why, in SQLite's words for the failure, and leaves the
// data whole under the old key.
TEST_F(RekeyFaults, AFailedRekeyNamesItsCause) {
  test::FaultVfs vfs;
  restore_and_open();
  vfs.arm(Mode::Count, 0);
  ASSERT_TRUE(rekey_workspace(state_, dir_, new_vault_, new_key_.clone()));
  const std::uint64_t mutations = vfs.mutations();
  ASSERT_GT(mutations, 50u);

  struct Case {
    const char* disk;
    Mode mode;
    std::uint64_t at;
    int code;  // 0: the VFS's own SQLITE_IOERR_* for the call
    const char* cause;
  };
  const Case cases[] = {
      {"full from the start", Mode::FailFromOn, 1, SQLITE_FULL, "database or disk is full"},
      {"full half-way", Mode::FailFromOn, mutations / 2, SQLITE_FULL, "database or disk is full"},
      {"one write lost", Mode::FailOnce, mutations / 3, 0, "disk I/O error"},
      {"turned read-only", Mode::FailFromOn, 1, SQLITE_READONLY,
       "attempt to write a readonly database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disk);
    restore_and_open();
    vfs.arm(c.mode, c.at, c.code);
    const Status rekeyed = rekey_workspace(state_, dir_, new_vault_, new_key_.clone());
    ASSERT_TRUE(vfs.fired());
    vfs.disarm();
    ASSERT_FALSE(rekeyed);
    EXPECT_EQ(rekeyed.error().display(),
              std::string("Database error: the database could not be re-keyed (") + c.cause + ")");
    EXPECT_EQ(check_outcome(rekeyed), "failed, open on the old key");
  }
}

// A crash at each step: a child process re-keys and ends at step n, as a killed process
// does (what it wrote stays in the files, nothing more happens).
TEST_F(RekeyFaults, AProcessDyingAtEveryStep) {
  test::FaultVfs vfs;  // before the session's connection is opened, which it then serves
  std::uint64_t n = 1;
  for (;; ++n) {
    SCOPED_TRACE("killed at step " + std::to_string(n));
    restore_and_open();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      vfs.arm(Mode::Exit, n);
      const Status rekeyed = rekey_workspace(state_, dir_, new_vault_, new_key_.clone());
      ::_exit(rekeyed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    if (code != test::FaultVfs::kExitCode) {
      EXPECT_EQ(code, 0) << "the re-key failed without a fault";
      break;
    }
    // The parent's copy of the session saw none of it: end it without touching the file.
    check_afterwards("killed");
    if (HasFailure()) break;
  }
  EXPECT_GT(n, 50u);
  report("process killed", n - 1);
}

}  // namespace
}  // namespace tov
