// The vault file: its exact text, its reader's rules and messages, and durable writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.h"
#include "workspace/vault.h"

namespace tov {
namespace {

namespace fs = std::filesystem;

// One vault whose username needs every kind of escape (quote, backslash, line feed, tab and a
// control byte) and whose names hold non-ASCII letters; the keys' salt, nonce and ciphertext are
// 32, 48 and 96 characters long.
Vault sample_vault() {
  return {1,
          "Zoë \"the\" \\ boss\nnew line\t\x01",
          "Salon Rīta",
          {"00112233445566778899aabbccddeeff", std::string(48, 'a'), std::string(96, 'b')},
          {"ffeeddccbbaa99887766554433221100", std::string(48, 'c'), std::string(96, 'd')}};
}

constexpr std::string_view kSampleText =
    "{\n"
    "  \"version\": 1,\n"
    "  \"username\": \"Zoë \\\"the\\\" \\\\ boss\\nnew line\\t\\u0001\",\n"
    "  \"organisation\": \"Salon Rīta\",\n"
    "  \"password\": {\n"
    "    \"salt\": \"00112233445566778899aabbccddeeff\",\n"
    "    \"nonce\": \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\",\n"
    "    \"ciphertext\": "
    "\"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"
    "bbbb\"\n"
    "  },\n"
    "  \"recovery\": {\n"
    "    \"salt\": \"ffeeddccbbaa99887766554433221100\",\n"
    "    \"nonce\": \"cccccccccccccccccccccccccccccccccccccccccccccccc\",\n"
    "    \"ciphertext\": "
    "\"dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd"
    "dddd\"\n"
    "  }\n"
    "}";

// Reads the whole file as bytes, so a file without a final line feed compares exactly.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The temporary stream truncates, writes and closes within this statement, so the file is complete
// before the next call.
void write_file(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Checks both directions: writing gives the exact text, and reading that text gives back an equal
// Vault.
TEST(VaultText, IsTheExactFileText) {
  const std::string text = vault_to_text(sample_vault());
  EXPECT_EQ(text, kSampleText);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 14);  // 15 lines, no final line feed
  auto back = vault_from_json(text);
  ASSERT_TRUE(back) << back.error().debug();
  EXPECT_EQ(*back, sample_vault());
}

// A wrapped key with one-letter values; every accepted case expects exactly these.
constexpr std::string_view kKey = R"({"salt":"s","nonce":"n","ciphertext":"c"})";

// Only adds the braces; the members must bring their own commas.
std::string vault_json(std::string_view members) {
  return "{" + std::string(members) + "}";
}

struct ReadCase {
  const char* name;
  std::string text;
  std::string error;  // empty: reads
};

const std::string kPw = std::string("\"password\":") + std::string(kKey);
const std::string kRc = std::string("\"recovery\":") + std::string(kKey);

// The order matters, because DefaultsAndVersions reads entries 1, 2 and 4. The cases show that
// organisation may be missing, members may come in any order, unknown members are ignored even
// when they repeat a name, and a five-value array in field order is read like the record. A
// repeated known field, a missing required one, a version outside 0 to 4294967295 or of another
// type, and any text around the value except white space are refused.
const ReadCase kReadCases[] = {
    {"full", vault_json(R"("version":1,"username":"u","organisation":"o",)" + kPw + "," + kRc), ""},
    {"no_organisation", vault_json(R"("version":1,"username":"u",)" + kPw + "," + kRc), ""},
    {"any_order_and_extra_member",
     vault_json(kRc + R"(,"extra":[1,{"x":null}],"username":"u",)" + kPw + R"(,"version":7)"), ""},
    {"white_space_around",
     " \t\r\n" + vault_json(R"("version":0,"username":"u",)" + kPw + "," + kRc) + "\n ", ""},
    {"array_form",
     R"([4294967295,"u","o",{"salt":"s","nonce":"n","ciphertext":"c"},["s","n","c"]])", ""},
    {"extra_member_naming_something_twice",
     vault_json(R"("version":1,"username":"u","x":{"a":1,"a":2},"x":3,)" + kPw + "," + kRc), ""},
    {"salt_twice",
     vault_json(R"("version":1,"username":"u","password":{"salt":"s","salt":"t","nonce":"n",)"
                R"("ciphertext":"c"},)" +
                kRc),
     "duplicate field `salt`"},
    {"nonce_twice_in_the_array_form",
     R"([1,"u","o",{"salt":"s","nonce":"n","nonce":"m","ciphertext":"c"},["s","n","c"]])",
     "duplicate field `nonce`"},
    {"username_twice",
     vault_json(R"("version":1,"username":"u","username":"v",)" + kPw + "," + kRc),
     "duplicate field `username`"},
    {"no_recovery", vault_json(R"("version":1,"username":"u",)" + kPw), "missing field `recovery`"},
    {"no_version", vault_json(R"("username":"u",)" + kPw + "," + kRc), "missing field `version`"},
    {"version_negative", vault_json(R"("version":-1,"username":"u",)" + kPw + "," + kRc),
     "invalid value: integer `-1`, expected u32"},
    {"version_fraction", vault_json(R"("version":1.5,"username":"u",)" + kPw + "," + kRc),
     "invalid type: floating point `1.5`, expected u32"},
    {"version_too_large", vault_json(R"("version":4294967296,"username":"u",)" + kPw + "," + kRc),
     "invalid value: integer `4294967296`, expected u32"},
    {"version_string", vault_json(R"("version":"1","username":"u",)" + kPw + "," + kRc),
     "invalid type: string, expected u32"},
    {"username_number", vault_json(R"("version":1,"username":5,)" + kPw + "," + kRc),
     "invalid type: integer `5`, expected a string"},
    {"organisation_null",
     vault_json(R"("version":1,"username":"u","organisation":null,)" + kPw + "," + kRc),
     "invalid type: null, expected a string"},
    {"key_member_missing",
     vault_json(R"("version":1,"username":"u","password":{"salt":"s","nonce":"n"},)" + kRc),
     "missing field `ciphertext`"},
    {"key_not_a_record", vault_json(R"("version":1,"username":"u","password":7,)" + kRc),
     "invalid type: integer `7`, expected struct WrappedKey"},
    {"key_array_short", vault_json(R"("version":1,"username":"u","password":["s","n"],)" + kRc),
     "invalid length 2, expected struct WrappedKey with 3 elements"},
    {"array_ends_after_username", R"([1,"u"])",
     "invalid length 2, expected struct Vault with 5 elements"},
    {"array_six_values", R"([1,"u","o",["s","n","c"],["s","n","c"],6])",
     "invalid length 6, expected struct Vault with 5 elements"},
    {"not_a_record", R"("vault")", "invalid type: string, expected struct Vault"},
    {"trailing_text", vault_json(R"("version":1,"username":"u",)" + kPw + "," + kRc) + " x",
     "invalid JSON"},
    {"byte_order_mark",
     "\xEF\xBB\xBF" + vault_json(R"("version":1,"username":"u",)" + kPw + "," + kRc),
     "invalid JSON"},
    {"empty", "", "invalid JSON"},
};

class VaultRead : public testing::TestWithParam<ReadCase> {};

// Accepted cases check the username and both keys, which every accepted text shares; refused ones
// must carry the Json kind and the exact message.
TEST_P(VaultRead, AcceptsOrRefusesWithItsMessage) {
  const auto& c = GetParam();
  auto vault = vault_from_json(c.text);
  if (c.error.empty()) {
    ASSERT_TRUE(vault) << vault.error().debug();
    EXPECT_EQ(vault->username, "u");
    EXPECT_EQ(vault->password, (WrappedKey{"s", "n", "c"}));
    EXPECT_EQ(vault->recovery, (WrappedKey{"s", "n", "c"}));
  } else {
    ASSERT_FALSE(vault);
    EXPECT_EQ(vault.error().kind, AppError::Kind::Json);
    EXPECT_EQ(vault.error().text, c.error);
  }
}

// Each case's name becomes the test name, so names must stay unique and be made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Vault, VaultRead, testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Entry 1 has no organisation, entry 2 puts version 7 last, and entry 4 is the array form holding
// the largest u32 version.
TEST(VaultRead, DefaultsAndVersions) {
  auto no_org = vault_from_json(kReadCases[1].text);
  ASSERT_TRUE(no_org);
  EXPECT_EQ(no_org->organisation, "");
  auto seven = vault_from_json(kReadCases[2].text);
  ASSERT_TRUE(seven);
  EXPECT_EQ(seven->version, 7u);
  auto array = vault_from_json(kReadCases[4].text);
  ASSERT_TRUE(array);
  EXPECT_EQ(array->version, 4294967295u);
  EXPECT_EQ(array->organisation, "o");
}

// A missing file reads as success holding no vault, while a directory or unreadable text is an
// error; load_vault takes the account directory and calls a directory without a vault an unknown
// account.
TEST(VaultFile, ReadMissingDirectoryAndInvalid) {
  test::TempDir dir;
  auto missing = read_vault_file(dir / "vault.json");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);

  auto of_dir = read_vault_file(dir.path());
  ASSERT_FALSE(of_dir);
  EXPECT_EQ(of_dir.error().kind, AppError::Kind::Io);
  EXPECT_EQ(of_dir.error().display(), "File error: Is a directory (os error 21)");

  write_file(dir / "vault.json", "{not json");
  auto invalid = read_vault_file(dir / "vault.json");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().kind, AppError::Kind::Json);

  auto unknown = load_vault(dir / "elsewhere");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, AppError::Kind::Msg);
  EXPECT_EQ(unknown.error().text, "Unknown account.");
}

// Writing over an existing file must leave the exact text, no temporary sibling and owner-only
// permissions, and load_vault on the directory must read it back.
TEST(VaultFile, WriteReplacesOwnerOnlyAndReadsBack) {
  test::TempDir dir;
  const fs::path target = dir / "vault.json";
  write_file(target, "old");
  ASSERT_TRUE(write_vault(target, sample_vault()));
  EXPECT_EQ(read_file(target), kSampleText);
  EXPECT_FALSE(fs::exists(dir / "vault.json.tmp"));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto loaded = load_vault(dir.path());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, sample_vault());
}

TEST(VaultFile, TemporarySiblings) {
  // The suffix is appended to the whole name, not put in place of the extension.
  EXPECT_EQ(vault_temp_path("/w/vault.json"), fs::path("/w/vault.json.tmp"));
  EXPECT_EQ(vault_temp_path("/w/vault.next.json"), fs::path("/w/vault.next.json.tmp"));
}

// A directory sitting at the temporary path makes the write fail; the target keeping its old text
// shows it is only ever replaced from the temporary file.
TEST(VaultFile, FailedWriteLeavesTheTargetUnchanged) {
  test::TempDir dir;
  const fs::path target = dir / "vault.next.json";
  write_file(target, "old");
  fs::create_directory(dir / "vault.next.json.tmp");
  auto written = write_vault(target, sample_vault());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, AppError::Kind::Io);
  EXPECT_EQ(read_file(target), "old");
}

// A longer leftover with wider permissions must neither leave bytes past the new text nor pass its
// mode on to the vault file.
TEST(VaultFile, LeftoverTemporaryFileIsTruncated) {
  test::TempDir dir;
  write_file(dir / "vault.json.tmp", std::string(5000, 'x'));
  ::chmod((dir / "vault.json.tmp").c_str(), 0644);
  ASSERT_TRUE(write_vault(dir / "vault.json", sample_vault()));
  EXPECT_EQ(read_file(dir / "vault.json"), kSampleText);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "vault.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// rename_file overwrites an existing target; a second call, with the source gone, fails with the
// system's not-found message.
TEST(VaultFile, RenameReplacesTheTarget) {
  test::TempDir dir;
  write_file(dir / "a", "new");
  write_file(dir / "b", "old");
  ASSERT_TRUE(rename_file(dir / "a", dir / "b"));
  EXPECT_EQ(read_file(dir / "b"), "new");
  EXPECT_FALSE(fs::exists(dir / "a"));
  auto missing = rename_file(dir / "a", dir / "b");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "File error: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tov
