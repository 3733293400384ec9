// app_status, create_account and login through the real command table, on real vault
// files and SQLCipher databases in a temporary data directory.
#include "commands/auth_commands.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <regex>

#include "db/session.h"
#include "lib/files.h"
#include "support/address_space_limit.h"
#include "support/signed_in.h"
#include "workspace/accounts.h"
#include "workspace/keys.h"
#include "workspace/vault.h"
#include "workspace/workspace.h"

namespace tov {
namespace {

namespace fs = std::filesystem;

using test::kNewPassword;
using test::kPassword;
constexpr const char* kUnlockFailed = "Couldn't unlock the database. The data file may be damaged.";

class Auth : public test::SignedInWorkspace {
 protected:
  void lock() { ok("lock"); }

  // A re-key cut off after vault.next.json was written: the pending vault wraps a new key
  // under kNewPassword; with `database_rekeyed` the open database has that key already.
  void leave_pending_vault(const std::string& id, bool database_rekeyed) {
    auto keys = new_vault_keys("Anna", "Salon Rita", kNewPassword);
    ASSERT_TRUE(keys);
    ASSERT_TRUE(write_vault(dir_of(id) / kPendingVaultFile, keys->vault));
    if (database_rekeyed) {
      std::lock_guard lock(state_.session_mutex);
      const std::string sql = "PRAGMA rekey = \"x'" + to_hex(keys->data_key.span()) + "'\";";
      ASSERT_EQ(sqlite3_exec(state_.session->db.get(), sql.c_str(), nullptr, nullptr, nullptr),
                SQLITE_OK);
    }
  }
};

TEST_F(Auth, StatusWithNoWorkspaces) {
  EXPECT_EQ(ok("app_status").dump(),
            R"({"accounts":[],"unlockedAccount":null,"setupComplete":false})");
}

TEST_F(Auth, CreateOpensTheNewWorkspaceAndAnswersItsRecoveryKey) {
  const std::string id = create("  Anna  ", " Salon Rita ");
  EXPECT_TRUE(std::regex_match(recovery_key_, std::regex("[0-9A-F]{4}(-[0-9A-F]{4}){7}")));
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{16}")));
  EXPECT_EQ(ok("app_status"), Json::parse(R"({"accounts":[{"id":")" + id +
                                          R"(","username":"Anna","organisation":"Salon Rita"}],)"
                                          R"("unlockedAccount":")" +
                                          id + R"(","setupComplete":false})"));
  EXPECT_EQ(history(id), "created");

  struct stat st {};
  ASSERT_EQ(::stat(dir_of(id).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((dir_of(id) / "vault.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(dir_of(id) / "vault.json.tmp"));

  // Both wrappings hold the key the open database uses.
  const Vault vault = *load_vault(dir_of(id));
  auto by_password = unwrap_data_key(vault.password, kPassword);
  auto by_recovery = unwrap_data_key(vault.recovery, normalise_recovery_key(recovery_key_).str());
  ASSERT_TRUE(by_password && *by_password && by_recovery && *by_recovery);
  std::lock_guard lock(state_.session_mutex);
  EXPECT_EQ(to_hex((*by_password)->span()), to_hex(state_.session->key.span()));
  EXPECT_EQ(to_hex((*by_recovery)->span()), to_hex(state_.session->key.span()));
}

TEST_F(Auth, CreateRefusesWithTheFirstFailingRule) {
  struct Case {
    const char* organisation;
    const char* username;
    const char* password;
    const char* error;
  } cases[] = {
      {"   ", "Anna", kPassword, "Enter your organisation's name."},
      {"", "", "", "Enter your organisation's name."},
      {"Salon", " \t ", kPassword, "Enter a username."},
      {"Salon", "Anna", "short", "Use at least 10 characters for your password."},
      {"Salon", "Anna", "xxANNAxxxxx",
       "Don't use your username or workspace name in the password."},
      {"Salon Rita", "Zoe", "my salon rita!",
       "Don't use your username or workspace name in the password."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(
        err("create_account",
            {{"organisation", c.organisation}, {"username", c.username}, {"password", c.password}}),
        c.error);
  const std::string too_long(81, 'o');
  EXPECT_EQ(err("create_account",
                {{"organisation", too_long}, {"username", "Anna"}, {"password", kPassword}}),
            "The organisation name can be at most 80 characters.");
  EXPECT_EQ(err("create_account", {{"organisation", "Salon"}, {"username", "Anna"}}),
            "invalid args `password` for command `create_account`: command create_account "
            "missing required key password");
  EXPECT_FALSE(fs::exists(data_.path() / "accounts") && !fs::is_empty(data_.path() / "accounts"));
  EXPECT_FALSE(open_account());
}

TEST_F(Auth, FailedCreationLeavesNoDirectoryAndEndsOnlyItsOwnSession) {
  const std::string first = create();
  // The new database can't be written past a few bytes: its open fails.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit tiny = old;
  tiny.rlim_cur = 512;
  ::setrlimit(RLIMIT_FSIZE, &tiny);
  auto [created, text] = call(
      "create_account", {{"organisation", "Other"}, {"username", "Bob"}, {"password", kPassword}});
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_FALSE(created) << text;

  std::vector<std::string> dirs;
  for (const auto& e : fs::directory_iterator(data_.path() / "accounts"))
    dirs.push_back(e.path().filename().string());
  EXPECT_EQ(dirs, std::vector<std::string>{first});
  // The workspace open before is not the failed creation's to end.
  EXPECT_EQ(open_account(), first);
}

TEST_F(Auth, WriteNewVaultOnlyAfterTheDatabaseOpened) {
  const Vault vault{1, "u", "o", {"s", "n", "c"}, {"s", "n", "c"}};
  const Status failed = fail(user_error(kUnlockFailed));
  auto passed_on = write_new_vault(failed, vault, data_.path());
  ASSERT_FALSE(passed_on);
  EXPECT_EQ(passed_on.error().text, kUnlockFailed);
  EXPECT_FALSE(fs::exists(data_.path() / "vault.json"));
  ASSERT_TRUE(write_new_vault({}, vault, data_.path()));
  EXPECT_EQ(*load_vault(data_.path()), vault);
}

TEST_F(Auth, LoginMatchesTheUsernameIgnoringAsciiCaseOnly) {
  const std::string id = create(" Émile ");
  lock();
  for (const char* typed : {"Émile", "ÉMILE", "  émILE\t"}) {
    SCOPED_TRACE(typed);
    if (std::string_view(typed).find("é") != std::string_view::npos) {
      EXPECT_EQ(err("login", login_args(id, typed)), "Wrong username or password.");
      EXPECT_FALSE(open_account());
    } else {
      EXPECT_TRUE(ok("login", login_args(id, typed)).is_null());
      EXPECT_EQ(open_account(), id);
      lock();
    }
  }
  EXPECT_EQ(history(id), "created,locked,login,locked,login,locked,failed");
}

TEST(UsernameMatch, Rules) {
  EXPECT_TRUE(username_matches("Anna", " anna "));
  EXPECT_TRUE(username_matches("Anna", "ANNA"));
  EXPECT_FALSE(username_matches("Anna", "Ann"));
  EXPECT_FALSE(username_matches("Émile", "émile"));
  EXPECT_TRUE(username_matches("a\u00a0", "A"));  // no-break space trimmed
}

TEST_F(Auth, WrongPasswordOrUsernameWritesFailedAndStillDerives) {
  const std::string id = create();
  lock();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(err("login", login_args(id, "Bob")), "Wrong username or password.");
  const auto wrong_username = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(err("login", login_args(id, "Anna", "a quiet evening ")),
            "Wrong username or password.");
  EXPECT_EQ(history(id), "created,locked,failed,failed");
  EXPECT_FALSE(open_account());
  // One Argon2id derivation over 64 MiB takes far longer than this.
  EXPECT_GT(wrong_username, std::chrono::milliseconds(20));
}

TEST_F(Auth, OutOfMemoryIsNotAWrongPassword) {
  const std::string id = create();
  lock();
  std::pair<bool, std::string> answer;
  {
    test::AddressSpaceLimit limit(16 << 20);
    answer = call("login", login_args(id));
  }
  EXPECT_FALSE(answer.first);
  EXPECT_EQ(Json::parse(answer.second), kDerivationMemoryMessage);
  EXPECT_EQ(history(id), "created,locked");  // no `failed`: the password was never checked
  EXPECT_TRUE(ok("login", login_args(id)).is_null());
}

TEST_F(Auth, UnknownAccounts) {
  for (const char* id : {"", "xyz", "0123456789abcdef0123456789abcdef0", "00000000000000ff"})
    EXPECT_EQ(err("login", login_args(id)), "Unknown account.") << id;
  EXPECT_FALSE(fs::exists(data_.path() / "accounts" / "00000000000000ff"));
}

// A vault.json that is damaged (cut short, edited, converted by a tool, replaced by a
// folder) leaves the workspace listed, and signing in or recovering says what is wrong and
// what to do, never a reader's raw text; a failed sign-in is not written, since no secret
// could have opened it. Where only one of its two key entries is damaged, the other one
// still opens the workspace.
TEST_F(Auth, ADamagedVaultStaysListedAndSaysWhatToDo) {
  const std::string id = create();
  const std::string recovery_key = recovery_key_;
  lock();
  const fs::path vault_path = dir_of(id) / "vault.json";
  const std::string good = *read_whole_file(vault_path);
  const std::string good_db = *read_whole_file(dir_of(id) / "tovarelle.db");
  const Json vault = Json::parse(good);
  auto edited = [&](auto&& edit) {
    Json j = vault;
    edit(j);
    return j.dump();
  };
  const std::string kWhole = kVaultDamagedMessage;
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: a folder in its place
    std::string organisation;         // as listed ("" for the folder's name)
    std::string login;                // "" when it signs in
    std::string recovery;             // "" when the recovery key opens it
  } cases[] = {
      {"a missing member", edited([](Json& j) { j.erase("username"); }), "Salon Rita", kWhole,
       kWhole},
      {"a version written as a text", edited([](Json& j) { j["version"] = "1"; }), "Salon Rita",
       kWhole, kWhole},
      {"an empty file", "", "", kWhole, kWhole},
      {"a leading byte-order mark", "\xEF\xBB\xBF" + good, "Salon Rita", kWhole, kWhole},
      {"a folder in its place", std::nullopt, "", kWhole, kWhole},
      {"the password's nonce not hexadecimal",
       edited([](Json& j) { j["password"]["nonce"] = std::string(48, 'z'); }), "Salon Rita",
       kPasswordEntryDamagedMessage, ""},
      {"the password's salt cut short", edited([](Json& j) { j["password"]["salt"] = "00ff"; }),
       "Salon Rita", kPasswordEntryDamagedMessage, ""},
      {"the recovery ciphertext cut short", edited([](Json& j) {
         j["recovery"]["ciphertext"] = j["recovery"]["ciphertext"].get<std::string>().substr(0, 90);
       }),
       "Salon Rita", "", kRecoveryEntryDamagedMessage},
      {"both entries damaged", edited([](Json& j) {
         j["password"]["nonce"] = "";
         j["recovery"]["nonce"] = "";
       }),
       "Salon Rita", kWhole, kWhole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(vault_path);
    fs::remove(dir_of(id) / "vault.next.json");
    // A recovery that worked re-keyed the database: each case starts from the same pair.
    std::ofstream(dir_of(id) / "tovarelle.db", std::ios::binary | std::ios::trunc) << good_db;
    if (c.text)
      std::ofstream(vault_path, std::ios::binary) << *c.text;
    else
      fs::create_directory(vault_path);
    const std::string events = history(id);

    const Json accounts = ok("app_status")["accounts"];
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0]["id"], id);
    EXPECT_EQ(accounts[0]["organisation"], c.organisation.empty() ? id : c.organisation);

    auto [signed_in, login_text] = call("login", login_args(id));
    EXPECT_EQ(signed_in ? "" : Json::parse(login_text).get<std::string>(), c.login);
    end_session();
    auto [recovered, recovery_text] =
        call("recover_account",
             {{"accountId", id}, {"recoveryKey", recovery_key}, {"newPassword", kNewPassword}});
    EXPECT_EQ(recovered ? "" : Json::parse(recovery_text).get<std::string>(), c.recovery);
    end_session();
    const std::string after = history(id).substr(events.size());
    EXPECT_EQ(after.find("failed"), std::string::npos) << after;
  }
}

TEST_F(Auth, SignInWithVaultJsonRemovesAPendingVault) {
  const std::string id = create();
  leave_pending_vault(id, /*database_rekeyed=*/false);
  lock();
  // Its key doesn't open the database: no event, the user sees a wrong password.
  EXPECT_EQ(err("login", login_args(id, "Anna", kNewPassword)), "Wrong username or password.");
  EXPECT_TRUE(fs::exists(dir_of(id) / kPendingVaultFile));
  EXPECT_TRUE(ok("login", login_args(id)).is_null());
  EXPECT_FALSE(fs::exists(dir_of(id) / kPendingVaultFile));
  EXPECT_EQ(history(id), "created,locked,login");
}

TEST_F(Auth, SignInAdoptsThePendingVaultOfARekeyedDatabase) {
  const std::string id = create();
  leave_pending_vault(id, /*database_rekeyed=*/true);
  const std::string pending_text = [&] {
    std::ifstream in(dir_of(id) / kPendingVaultFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  lock();

  EXPECT_EQ(err("login", login_args(id)), kUnlockFailed);
  EXPECT_EQ(err("login", login_args(id, "Anna", "neither of the two")),
            "Wrong username or password.");
  EXPECT_EQ(history(id), "created,locked");

  EXPECT_TRUE(ok("login", login_args(id, "Anna", kNewPassword)).is_null());
  EXPECT_EQ(open_account(), id);
  EXPECT_FALSE(fs::exists(dir_of(id) / kPendingVaultFile));
  std::ifstream in(dir_of(id) / kVaultFile, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), pending_text);
  EXPECT_EQ(history(id), "created,locked,login");

  lock();
  EXPECT_TRUE(ok("login", login_args(id, "Anna", kNewPassword)).is_null());
  EXPECT_EQ(history(id), "created,locked,login,locked,login");
}

// A restore cut off after its swap, as an earlier version left it: the database in place
// opens with the backup's vault, staged under `name` with the backup's own username.
TEST_F(Auth, AStagedVaultSignsInUnderItsOwnUsername) {
  for (const char* name : {kPendingVaultFile, kOldStagedVaultFile}) {
    SCOPED_TRACE(name);
    const std::string id = create();
    {
      std::lock_guard lock(state_.session_mutex);
      // The recovery keys are never used here: each vault wraps its one key twice alike.
      const WrappedKey backup_key = *wrap_data_key(kNewPassword, state_.session->key);
      ASSERT_TRUE(write_vault(dir_of(id) / name, {1, "Bea", "Studio Bea", backup_key, backup_key}));
      const WrappedKey other_key = *wrap_data_key(kPassword, DataKey());
      ASSERT_TRUE(
          write_vault(dir_of(id) / kVaultFile, {1, "Anna", "Salon Rita", other_key, other_key}));
    }
    lock();
    // Its username, but not its password: it may be the only key, so it stays, and the
    // attempt is not written as a failed sign-in (the password may be right for a change
    // not finished).
    EXPECT_EQ(err("login", login_args(id, "Bea", kPassword)), "Wrong username or password.");
    // Nobody's username: a failed sign-in.
    EXPECT_EQ(err("login", login_args(id, "Zed", kNewPassword)), "Wrong username or password.");
    // vault.json's username and password, whose key doesn't open the database.
    EXPECT_EQ(err("login", login_args(id, "Anna", kPassword)), kUnlockFailed);
    EXPECT_TRUE(fs::exists(dir_of(id) / name));
    EXPECT_EQ(history(id), "created,locked,failed");

    EXPECT_TRUE(ok("login", login_args(id, " bea ", kNewPassword)).is_null());
    EXPECT_EQ(open_account(), id);
    EXPECT_FALSE(fs::exists(dir_of(id) / name));
    EXPECT_EQ(history(id), "created,locked,failed,login");
    const Json accounts = ok("app_status")["accounts"];
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0]["username"], "Bea");
    EXPECT_EQ(accounts[0]["organisation"], "Studio Bea");
    lock();
    fs::remove_all(dir_of(id));
  }
}

Status failing_rename(const fs::path&, const fs::path&) {
  return fail(io_error("No space left on device (os error 28)"));
}

TEST_F(Auth, AdoptionWhoseRenameFailsLeavesNothingOpen) {
  const std::string id = create();
  leave_pending_vault(id, /*database_rekeyed=*/true);
  lock();
  auto adopted = adopt_pending_vault(state_, id, dir_of(id), kNewPassword, failing_rename);
  ASSERT_FALSE(adopted);
  EXPECT_EQ(adopted.error().display(), "File error: No space left on device (os error 28)");
  EXPECT_FALSE(open_account());
  EXPECT_TRUE(fs::exists(dir_of(id) / kPendingVaultFile));
  EXPECT_EQ(history(id), "created,locked");

  // The pending vault is still there for the next sign-in.
  auto retried = adopt_pending_vault(state_, id, dir_of(id), kNewPassword);
  ASSERT_TRUE(retried);
  EXPECT_TRUE(*retried);
  EXPECT_EQ(open_account(), id);
}

TEST_F(Auth, AdoptionAnswersFalseWhenNothingFits) {
  const std::string id = create();
  lock();
  EXPECT_EQ(adopt_pending_vault(state_, id, dir_of(id), kPassword), false);  // none there
  std::ofstream(dir_of(id) / kPendingVaultFile) << "{broken";
  EXPECT_EQ(adopt_pending_vault(state_, id, dir_of(id), kPassword), false);
  EXPECT_FALSE(open_account());
}

TEST_F(Auth, SignInToAnotherWorkspaceReplacesTheOpenOne) {
  const std::string first = create("Anna", "Salon");
  const std::string second = create("Bob", "Barber");
  EXPECT_EQ(open_account(), second);
  EXPECT_TRUE(ok("login", login_args(first)).is_null());
  EXPECT_EQ(open_account(), first);
  EXPECT_EQ(err("login", login_args(second, "Bob", "wrong password!")),
            "Wrong username or password.");
  EXPECT_EQ(open_account(), first);  // a failed sign-in leaves the open workspace open
  const Json status = ok("app_status");
  ASSERT_EQ(status["accounts"].size(), 2u);
  EXPECT_EQ(status["accounts"][0]["organisation"], "Barber");
  EXPECT_EQ(status["unlockedAccount"], first);
}

TEST_F(Auth, StatusListsOnlyDirectoriesThatHoldAVault) {
  const std::string id = create();
  fs::create_directories(dir_of("00000000000000aa"));
  fs::create_directories(dir_of("00000000000000bb"));
  std::ofstream(dir_of("00000000000000bb") / "vault.json") << "[]";
  const Json status = ok("app_status");
  ASSERT_EQ(status["accounts"].size(), 2u);
  EXPECT_EQ(status["accounts"][0]["id"], "00000000000000bb") << "listed, its vault damaged";
  EXPECT_EQ(status["accounts"][1]["id"], id);
}

TEST_F(Auth, PasswordsAreScrubbedFromTheArguments) {
  Json args = {{"organisation", "Salon"}, {"username", "Anna"}, {"password", kPassword}};
  Args reader("create_account", args);
  ASSERT_TRUE(create_account(state_, reader));
  EXPECT_EQ(args["password"], "");
  const std::string id = *open_account();
  lock();
  Json login_json = login_args(id);
  Args login_reader("login", login_json);
  ASSERT_TRUE(login(state_, login_reader));
  EXPECT_EQ(login_json["password"], "");
}

}  // namespace
}  // namespace tov
