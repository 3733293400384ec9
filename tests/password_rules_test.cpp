// The password and organisation rules, one table each.
#include <gtest/gtest.h>

#include "lib/lowercase.h"
#include "workspace/password_rules.h"

namespace tov {
namespace {

// The exact texts check_password reports, one for each rule.
constexpr const char* kTooShort = "Use at least 10 characters for your password.";
constexpr const char* kCommon = "That password is too common. Choose something harder to guess.";
constexpr const char* kRepeated = "Don't use the same character over and over.";
constexpr const char* kHoldsName = "Don't use your username or workspace name in the password.";

// A null error means the password must be accepted.
struct PasswordCase {
  const char* name;
  std::string_view password, username, organisation;
  const char* error;  // nullptr: accepted
};

// Lengths count characters, not bytes: ten two-byte letters pass and nine fail. The
// common-password check ignores case but needs the whole password, so a leading space or one extra
// character escapes it. 1111111111 reports common rather than repeated, so the common check comes
// first. Names are trimmed, including no-break space, and matched regardless of case.
// Two-character usernames are not searched for, three-character ones are, and the organisation
// counts only as a whole.
const PasswordCase kPasswordCases[] = {
    {"nine_chars", "abcdefgh1", "x", "", kTooShort},
    {"ten_chars", "abcdefgh12", "x", "", nullptr},
    {"ten_two_byte_chars", "äöüßéèñçåø", "x", "", nullptr},
    {"nine_two_byte_chars", "äöüßéèñçå", "x", "", kTooShort},
    {"empty", "", "x", "", kTooShort},
    {"product_name", "tovarelle123", "x", "", kCommon},
    {"product_name_capital", "Tovarelle123", "x", "", kCommon},
    {"administrator_capitals", "ADMINISTRATOR", "x", "", kCommon},
    {"listed_with_leading_space", " tovarelle123", "x", "", nullptr},
    {"listed_plus_one_char", "tovarelle1234", "x", "", nullptr},
    {"ten_ones_is_common_first", "1111111111", "x", "", kCommon},
    {"ten_a", "aaaaaaaaaa", "x", "", kRepeated},
    {"alternating_case", "AaAaAaAaAa", "x", "", kRepeated},
    {"repeated_two_byte", "ÄäÄäÄäÄäÄä", "x", "", kRepeated},
    {"nine_a_then_b", "aaaaaaaaab", "x", "", nullptr},
    {"username_in_capitals", "my-ANNA-secret", "Anna", "", kHoldsName},
    {"two_letter_username_padded", "alalalbcdefgh", " Al ", "", nullptr},
    {"organisation_whole", "xx rita salon yy", "x", "Rita Salon", kHoldsName},
    {"organisation_part_only", "rita is great!", "x", "Rita Salon", nullptr},
    {"empty_organisation", "an ordinary pass", "x", "", nullptr},
    {"username_three_chars", "zzbobzzzzz", "Bob", "", kHoldsName},
    {"username_trimmed", "zzbobzzzzz", "\u00a0Bob\t", "", kHoldsName},
    {"organisation_trimmed", "xx rita salon yy", "x", "  Rita Salon\n", kHoldsName},
    {"two_char_username_of_two_byte_chars", "xxäöxxxxxx", "Äö", "", nullptr},
    {"username_unicode_case", "großÉMILEpass", "émile", "", kHoldsName},
};

class PasswordRules : public testing::TestWithParam<PasswordCase> {};

// Only the first failing rule is reported, and a refusal must be a plain message error.
TEST_P(PasswordRules, FirstFailingRule) {
  const auto& c = GetParam();
  auto result = check_password(c.password, c.username, c.organisation);
  if (!c.error) {
    EXPECT_TRUE(result) << result.error().text;
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, AppError::Kind::Msg);
    EXPECT_EQ(result.error().text, c.error);
  }
}

// Each case name becomes the test name, so names must be unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Password, PasswordRules, testing::ValuesIn(kPasswordCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every list entry must be 10 to 13 bytes long, already lowercase, and refused as common on its
// own. An entry shorter than 10 would hit the length rule first.
TEST(PasswordRules, CommonListIsLowercaseAndLongEnough) {
  for (std::string_view entry : kCommonPasswords) {
    EXPECT_GE(entry.size(), 10u) << entry;
    EXPECT_LE(entry.size(), 13u) << entry;
    EXPECT_EQ(unicode_lowercase(entry), entry);
    auto refused = check_password(entry, "x", "");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, kCommon) << entry;
  }
}

// Trimming covers Unicode whitespace, and the 80 limit counts characters after trimming. So an
// 80-letter name with spaces around it passes, and a two-byte letter plus 79 others counts as 80.
TEST(OrganisationRules, TrimsAndLimits) {
  const std::string eighty(80, 'o');
  struct Case {
    std::string text;
    const char* error;
    std::string trimmed;
  } cases[] = {
      {"   ", "Enter your organisation's name.", ""},
      {"\u00a0\t\u2003", "Enter your organisation's name.", ""},
      {eighty, nullptr, eighty},
      {eighty + "o", "The organisation name can be at most 80 characters.", ""},
      {"  Salon Rita  ", nullptr, "Salon Rita"},
      {"  " + eighty + " \n", nullptr, eighty},
      {"Ā" + std::string(79, 'x'), nullptr, "Ā" + std::string(79, 'x')},  // 81 bytes, 80 chars
  };
  for (const auto& c : cases) {
    auto result = check_organisation(c.text);
    if (!c.error) {
      ASSERT_TRUE(result) << c.text;
      EXPECT_EQ(*result, c.trimmed);
    } else {
      ASSERT_FALSE(result) << c.text;
      EXPECT_EQ(result.error().text, c.error);
    }
  }
}

}  // namespace
}  // namespace tov
