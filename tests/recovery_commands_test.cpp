// recover_account and change_password through the real command table, on real vault files
// and SQLCipher databases.
#include "commands/recovery_commands.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <iterator>

#include "db/keying.h"
#include "db/sql.h"
#include "support/signed_in.h"
#include "workspace/keys.h"
#include "workspace/vault.h"
#include "workspace/workspace.h"

namespace tov {
namespace {

namespace fs = std::filesystem;

using test::kNewPassword;
using test::kPassword;
constexpr const char* kLocked = "The app is locked. Log in again.";
constexpr const char* kWrongLogin = "Wrong username or password.";

class Recovery : public test::SignedInWorkspace {
 protected:
  // A workspace with one client row; answers its id, its recovery key in `recovery_key_`.
  std::string create(const std::string& username = "Anna") {
    const std::string id = SignedInWorkspace::create(username);
    std::lock_guard lock(state_.session_mutex);
    EXPECT_TRUE(exec_batch(state_.session->db.get(),
                           "INSERT INTO clients (created_at, updated_at) VALUES ('a', 'b');"
                           "INSERT INTO meta (key, value) VALUES ('marker', 'kept');"));
    return id;
  }
  Json recover_args(const std::string& id, const std::string& key, const std::string& password) {
    return {{"accountId", id}, {"recoveryKey", key}, {"newPassword", password}};
  }
  Json change_args(const std::string& current, const std::string& next) {
    return {{"currentPassword", current}, {"newPassword", next}};
  }
  DataKey session_key() {
    std::lock_guard lock(state_.session_mutex);
    return state_.session->key.clone();
  }
  // What the open session reads back of the data written by create().
  std::string session_data() {
    std::lock_guard lock(state_.session_mutex);
    auto st = Statement::prepare(state_.session->db.get(),
                                 "SELECT (SELECT count(*) FROM clients) || ':' || "
                                 "(SELECT value FROM meta WHERE key = 'marker')");
    if (!st || !st->step().value_or(false)) return "unreadable";
    return st->column_text(0);
  }
};

TEST_F(Recovery, ChangePasswordSwitchesEveryKey) {
  const std::string id = create();
  const std::string old_recovery = recovery_key_;
  const DataKey old_key = session_key();

  const std::string new_recovery = ok("change_password", change_args(kPassword, kNewPassword));
  EXPECT_EQ(new_recovery.size(), 39u);
  EXPECT_NE(new_recovery, old_recovery);
  EXPECT_FALSE(fs::exists(dir_of(id) / "vault.next.json"));
  EXPECT_EQ(history(id), "created,password_changed");
  EXPECT_EQ(session_data(), "1:kept");  // the session goes on, on the new key

  const DataKey new_key = session_key();
  const fs::path db_file = dir_of(id) / "tovarelle.db";
  EXPECT_FALSE(database_opens_with(db_file, old_key));
  EXPECT_TRUE(database_opens_with(db_file, new_key));
  auto vault = load_vault(dir_of(id));
  ASSERT_TRUE(vault);
  auto unwrapped = unwrap_data_key(vault->password, kNewPassword);
  ASSERT_TRUE(unwrapped && *unwrapped);
  EXPECT_EQ(sodium_memcmp((*unwrapped)->data(), new_key.data(), 32), 0);

  ok("lock");
  EXPECT_EQ(err("login", login_args(id, "Anna", kPassword)), kWrongLogin);
  EXPECT_EQ(err("recover_account", recover_args(id, old_recovery, "a third good phrase")),
            "That recovery key doesn't match this account.");
  ok("login", login_args(id, "Anna", kNewPassword));
  EXPECT_EQ(session_data(), "1:kept");
  EXPECT_EQ(history(id), "created,password_changed,locked,failed,recovery_failed,login");
}

TEST_F(Recovery, TheNewRecoveryKeyWorksAsTypedAnyWay) {
  const std::string id = create();
  std::string key = ok("change_password", change_args(kPassword, kNewPassword));
  ok("lock");
  // Lower case, spaces for dashes: the same key.
  for (char& c : key) c = c == '-' ? ' ' : static_cast<char>(std::tolower(c));
  const std::string third = ok("recover_account", recover_args(id, key, "a third good phrase"));
  EXPECT_EQ(open_account(), id);
  EXPECT_EQ(session_data(), "1:kept");
  EXPECT_EQ(history(id), "created,password_changed,locked,recovered");

  // The recovery re-keyed again: the key just used and the password before it are spent.
  ok("lock");
  EXPECT_EQ(err("recover_account", recover_args(id, key, "a fourth good phrase")),
            "That recovery key doesn't match this account.");
  EXPECT_EQ(err("login", login_args(id, "Anna", kNewPassword)), kWrongLogin);
  // Without dashes.
  std::string bare;
  for (char c : third)
    if (c != '-') bare += c;
  ok("recover_account", recover_args(id, bare, "a fourth good phrase"));
  ok("lock");
  ok("login", login_args(id, "Anna", "a fourth good phrase"));
}

TEST_F(Recovery, RecoveryRefusals) {
  const std::string id = create();
  ok("lock");
  // The password rule comes before the key is tried, and writes nothing.
  EXPECT_EQ(err("recover_account", recover_args(id, "0000-0000", "short")),
            "Use at least 10 characters for your password.");
  EXPECT_EQ(history(id), "created,locked");
  EXPECT_EQ(err("recover_account", recover_args(id, "0000-0000", kNewPassword)),
            "That recovery key doesn't match this account.");
  EXPECT_EQ(history(id), "created,locked,recovery_failed");
  EXPECT_EQ(err("recover_account", recover_args("zz", recovery_key_, kNewPassword)),
            "Unknown account.");
  EXPECT_EQ(err("recover_account", recover_args("00000000000000ff", recovery_key_, kNewPassword)),
            "Unknown account.");
  EXPECT_EQ(open_account(), std::nullopt);
  // Nothing changed: the first password still opens it.
  ok("login", login_args(id, "Anna", kPassword));
}

TEST_F(Recovery, RecoveryWhileAnotherWorkspaceIsOpenSwitchesToIt) {
  const std::string first = create();
  const std::string first_key = recovery_key_;
  const std::string second = create("Bob");
  ASSERT_EQ(open_account(), second);
  ok("recover_account", recover_args(first, first_key, kNewPassword));
  EXPECT_EQ(open_account(), first);
  EXPECT_EQ(history(second), "created");  // replaced, not locked
  ok("lock");
  ok("login", login_args(first, "Anna", kNewPassword));
}

TEST_F(Recovery, ChangePasswordRefusals) {
  EXPECT_EQ(err("change_password", change_args(kPassword, kNewPassword)), kLocked);
  const std::string id = create();
  EXPECT_EQ(err("change_password", change_args("not the password", kNewPassword)),
            "Your current password is wrong.");
  EXPECT_EQ(err("change_password", change_args(kPassword, "short")),
            "Use at least 10 characters for your password.");
  EXPECT_EQ(err("change_password", change_args(kPassword, "xx Salon Rita xx")),
            "Don't use your username or workspace name in the password.");
  EXPECT_EQ(history(id), "created");
  EXPECT_FALSE(fs::exists(dir_of(id) / "vault.next.json"));
  // The same password again is a change too: new keys, new recovery key.
  const std::string again = ok("change_password", change_args(kPassword, kPassword));
  EXPECT_NE(again, recovery_key_);
  ok("lock");
  ok("login", login_args(id, "Anna", kPassword));
  EXPECT_EQ(session_data(), "1:kept");
}

// The re-key itself, with keys made once: what it does when the session it was given
// is gone or is another workspace's by the time it starts.
TEST_F(Recovery, RekeyFindsNoSessionOfItsWorkspace) {
  const std::string first = create();
  auto keys = new_vault_keys("Anna", "Salon Rita", kNewPassword);
  ASSERT_TRUE(keys);
  const fs::path dir = dir_of(first);
  const DataKey old_key = session_key();

  struct Case {
    const char* name;
    bool other_open;
  } cases[] = {{"locked meanwhile", false}, {"another workspace opened meanwhile", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ok("lock");
    if (c.other_open) create("Bob");
    const std::optional<std::string> open_before = open_account();
    Status s = rekey_workspace(state_, dir, keys->vault, keys->data_key.clone());
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().display(), kLocked);
    EXPECT_FALSE(fs::exists(dir / "vault.next.json"));
    EXPECT_EQ(open_account(), open_before);
    EXPECT_TRUE(database_opens_with(dir / "tovarelle.db", old_key));
  }
}

// A re-key that can't even write vault.next.json: nothing changed on disk, no event; a
// recovery leaves the application locked, a password change leaves the workspace open.
TEST_F(Recovery, AFailedRekeyThroughEachCommand) {
  const std::string id = create();
  const fs::path blocker = dir_of(id) / "vault.next.json.tmp";
  fs::create_directories(blocker / "in-the-way");

  const std::string changed = err("change_password", change_args(kPassword, kNewPassword));
  EXPECT_TRUE(changed.starts_with("File error: ")) << changed;
  EXPECT_EQ(open_account(), id);
  EXPECT_EQ(session_data(), "1:kept");

  ok("lock");
  const std::string recovered =
      err("recover_account", recover_args(id, recovery_key_, kNewPassword));
  EXPECT_TRUE(recovered.starts_with("File error: ")) << recovered;
  EXPECT_EQ(open_account(), std::nullopt);
  EXPECT_EQ(history(id), "created,locked");
  EXPECT_FALSE(fs::exists(dir_of(id) / "vault.next.json"));

  // The old password and the old recovery key still hold.
  fs::remove_all(blocker);
  ok("login", login_args(id, "Anna", kPassword));
  ok("lock");
  ok("recover_account", recover_args(id, recovery_key_, kNewPassword));
  EXPECT_EQ(session_data(), "1:kept");
}

// The organisation is renamed while a password change derives its keys (from the vault
// as it was before): the re-key's vault must not bring the old name back.
TEST_F(Recovery, RekeyKeepsAnOrganisationChangedMeanwhile) {
  const std::string id = create();
  auto keys = new_vault_keys("Anna", "Salon Rita", kNewPassword);
  ASSERT_TRUE(keys);
  EXPECT_EQ(ok("set_organisation", {{"organisation", " Salon Nova "}}), "Salon Nova");

  ASSERT_TRUE(rekey_workspace(state_, dir_of(id), keys->vault, keys->data_key.clone()));
  auto vault = load_vault(dir_of(id));
  ASSERT_TRUE(vault);
  EXPECT_EQ(vault->organisation, "Salon Nova");
  EXPECT_EQ(vault->password, keys->vault.password);
  EXPECT_EQ(vault->recovery, keys->vault.recovery);
  EXPECT_EQ(ok("app_status")["accounts"][0]["organisation"], "Salon Nova");
  ok("lock");
  ok("login", login_args(id, "Anna", kNewPassword));
  EXPECT_EQ(session_data(), "1:kept");
}

// The final rename fails (vault.json can't be replaced): the database and the session are
// on the new key and vault.next.json carries it; the new password signs in and makes it
// current, the old one meets a key that no longer opens the file.
TEST_F(Recovery, RekeyWhoseRenameFailsLeavesThePendingVaultToAdopt) {
  const std::string id = create();
  const fs::path dir = dir_of(id);
  auto keys = new_vault_keys("Anna", "Salon Rita", kNewPassword);
  ASSERT_TRUE(keys);
  const std::string old_vault_text = [&] {
    std::ifstream in(dir / "vault.json", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  fs::remove(dir / "vault.json");
  fs::create_directories(dir / "vault.json" / "in-the-way");

  Status s = rekey_workspace(state_, dir, keys->vault, keys->data_key.clone());
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().display().starts_with("File error: ")) << s.error().display();
  EXPECT_TRUE(fs::exists(dir / "vault.next.json"));
  EXPECT_EQ(sodium_memcmp(session_key().data(), keys->data_key.data(), 32), 0);
  EXPECT_EQ(session_data(), "1:kept");

  ok("lock");
  fs::remove_all(dir / "vault.json");
  std::ofstream(dir / "vault.json", std::ios::binary) << old_vault_text;
  EXPECT_EQ(err("login", login_args(id, "Anna", kPassword)),
            "Couldn't unlock the database. The data file may be damaged.");
  ok("login", login_args(id, "Anna", kNewPassword));
  EXPECT_FALSE(fs::exists(dir / "vault.next.json"));
  EXPECT_EQ(session_data(), "1:kept");
}

}  // namespace
}  // namespace tov
