// Account ids, workspace directories, the workspace list and its order.
#include <gtest/gtest.h>

#include <fstream>

#include "lib/lowercase.h"
#include "support/temp_dir.h"
#include "workspace/accounts.h"
#include "workspace/vault.h"

namespace tov {
namespace {

namespace fs = std::filesystem;

// Two fresh ids must differ and each must be exactly 16 characters, all from 0-9 and a-f.
TEST(AccountId, NewIdsAreSixteenLowercaseHexDigits) {
  const std::string a = new_account_id(), b = new_account_id();
  EXPECT_NE(a, b);
  for (const auto& id : {a, b}) {
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  }
}

TEST(AccountId, AccountDirChecksTheForm) {
  const fs::path data = "/data";
  // Accepted are one digit, uppercase hex, mixed case and 32 digits. The id is used unchanged as
  // the folder name under accounts.
  for (std::string_view good : {"0", "ABCDEF", "0123456789abcdefABCDEF0123456789", "aB3"}) {
    auto dir = account_dir(data, good);
    ASSERT_TRUE(dir) << good;
    EXPECT_EQ(*dir, data / "accounts" / std::string(good));
  }
  // Refused are the empty id, 33 digits, spaces, dashes, non-ASCII text, path separators and
  // non-hex letters. Each gets the same Msg error "Unknown account.".
  for (std::string_view bad :
       {"", "0123456789abcdef0123456789abcdef0", "ab cd", "ab-cd", "abcé", "../x", "g1", "ab/cd"}) {
    auto dir = account_dir(data, bad);
    ASSERT_FALSE(dir) << bad;
    EXPECT_EQ(dir.error().kind, AppError::Kind::Msg);
    EXPECT_EQ(dir.error().text, "Unknown account.");
  }
}

// The wrapped key texts are not checked when a vault is read, so short ones list fine.
Vault vault_of(std::string username, std::string organisation) {
  return {1, std::move(username), std::move(organisation), {"s", "n", "c"}, {"s", "n", "c"}};
}

class AccountList : public testing::Test {
 protected:
  // Writes a readable vault under any folder name, including ids that account_dir would refuse.
  fs::path add(const std::string& id, const std::string& username, const std::string& org) {
    const fs::path dir = data_ / "accounts" / id;
    fs::create_directories(dir);
    EXPECT_TRUE(write_vault(dir / "vault.json", vault_of(username, org)));
    return dir;
  }
  std::vector<std::string> listed() {
    auto list = list_accounts(data_.path());
    EXPECT_TRUE(list) << list.error().debug();
    std::vector<std::string> out;
    // Each account is reduced to id:username:organisation so a whole listing compares as one
    // vector.
    for (const auto& a : *list) out.push_back(a.id + ":" + a.username + ":" + a.organisation);
    return out;
  }
  test::TempDir data_;
};

// A data directory without an accounts folder lists no workspaces and is no error.
TEST_F(AccountList, NoAccountsDirectoryIsEmpty) {
  EXPECT_TRUE(listed().empty());
}

// An accounts entry that is a plain file is an Io error, not an empty list.
TEST_F(AccountList, AccountsAsAFileIsAFileError) {
  std::ofstream(data_ / "accounts") << "x";
  auto list = list_accounts(data_.path());
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().kind, AppError::Kind::Io);
}

TEST_F(AccountList, SkipsWhatIsNotAWorkspace) {
  add("00000000000000aa", "anna", "Salon");
  // These two folders, one not hex and one 33 digits long, are skipped even though their vaults
  // read.
  add("zz01", "zed", "Zed");
  add("0123456789abcdef0123456789abcdef0", "long", "Long");
  // Without a vault.json the folder is skipped.
  fs::create_directories(data_ / "accounts" / "00000000000000bb");  // no vault
  fs::create_directories(data_ / "accounts" / "00000000000000cc");
  std::ofstream(data_ / "accounts" / "00000000000000cc" / "vault.json") << "{broken";
  std::ofstream(data_ / "accounts" / "00000000000000dd") << "a plain file";
  // The expected order follows the lowercase organisations: "00000000000000cc" (the broken vault's
  // folder name, with an empty username) before "salon" before "upper". The plain file dd is not
  // listed.
  add("ABCDEF", "upper", "Upper");
  // A vault.json that doesn't read still lists its workspace, named by its folder: signing
  // in to it then says what happened.
  EXPECT_EQ(listed(),
            (std::vector<std::string>{"00000000000000cc::00000000000000cc",
                                      "00000000000000aa:anna:Salon", "ABCDEF:upper:Upper"}));
}

TEST_F(AccountList, FollowsLinksToDirectories) {
  test::TempDir elsewhere;
  ASSERT_TRUE(write_vault(elsewhere / "vault.json", vault_of("linked", "L")));
  fs::create_directories(data_ / "accounts");
  // The link's own name is the id, and the vault is read through the link.
  fs::create_directory_symlink(elsewhere.path(), data_ / "accounts" / "0abc");
  EXPECT_EQ(listed(), (std::vector<std::string>{"0abc:linked:L"}));
}

TEST(AccountOrder, OrganisationThenUsernameInLowercase) {
  const AccountSummary salon_zoe{"1", "Zoe", "Salon"}, salon_adam{"2", "adam", "SALON"};
  // The organisations are equal in lowercase ("salon"), so the usernames decide: "adam" comes
  // before "zoe".
  EXPECT_TRUE(account_order(salon_adam, salon_zoe));
  EXPECT_FALSE(account_order(salon_zoe, salon_adam));
  const AccountSummary aerzte{"3", "x", "Ärzte"}, zahnarzt{"4", "x", "Zahnarzt"};
  // Lowercase ä sorts after z, so the comparison goes by character code, not by alphabet.
  EXPECT_TRUE(account_order(zahnarzt, aerzte));
  const AccountSummary prefix{"5", "x", "Sal"};
  // A prefix sorts before the longer text.
  EXPECT_TRUE(account_order(prefix, salon_zoe));
  const AccountSummary upper{"6", "x", "A"}, lower{"7", "x", "a"};
  // Neither of "A" and "a" comes first, so the two count as equal.
  EXPECT_FALSE(account_order(upper, lower));
  EXPECT_FALSE(account_order(lower, upper));
}

TEST_F(AccountList, EqualKeysKeepTheListingOrder) {
  add("0b", "x", "b");
  add("0a1", "x", "A");
  add("0a2", "x", "a");
  const auto list = listed();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2], "0b:x:b");
  // A and a tie in both keys: the stable sort keeps the file system's order.
  std::vector<std::string> raw;
  // Collects the raw directory order of the two tied entries, 0a1 and 0a2.
  for (const auto& e : fs::directory_iterator(data_ / "accounts"))
    if (e.path().filename() != "0b") raw.push_back(e.path().filename().string());
  // The first three characters of each listed line are the id.
  EXPECT_EQ(list[0].substr(0, 3), raw[0]);
  EXPECT_EQ(list[1].substr(0, 3), raw[1]);
}

// Checks one-to-many mappings (İ becomes i plus a combining dot) and the final sigma, which
// depends on the sigma's place in the word.
TEST(Lowercase, FullUnicodeMapping) {
  struct Case {
    std::string_view text, lower;
  } cases[] = {
      {"ABC Äö", "abc äö"},
      {"\u0130stanbul", "i\u0307stanbul"},  // capital I with dot above: two characters
      {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},  // final sigma at the end
      {"\u03a3\u0391", "\u03c3\u03b1"},                          // not at the end of a word
      {"\u03a3\u0391\u03a3 X", "\u03c3\u03b1\u03c2 x"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(unicode_lowercase(c.text), c.lower) << c.text;
  // char_count counts characters, not bytes: "äöü" is six UTF-8 bytes but 3 characters.
  EXPECT_EQ(char_count("äöü"), 3u);
}

}  // namespace
}  // namespace tov
