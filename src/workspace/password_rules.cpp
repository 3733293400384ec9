/*
 * Checks a new password and an organisation name, returning the first rule a text breaks as the
 * user's message. check_password applies its rules in a fixed order: length in characters, then an
 * exact match against kCommonPasswords after Unicode lowercasing, then one character repeated,
 * then containing the username or workspace name. A password that is both short and common is
 * therefore reported as short.
 */
#include "workspace/password_rules.h"

#include "lib/lowercase.h"
#include "lib/secret.h"
#include "lib/text.h"

namespace tov {

// Every entry is lowercase because it is compared with the lowercased password, and only whole
// matches count: "password123!" passes this rule.
const std::array<std::string_view, 31> kCommonPasswords = {
    // runs of digits
    "1234567890",
    "0123456789",
    "9876543210",
    "12345678910",
    "1111111111",
    "1234512345",
    // keyboard runs
    "qwertyuiop",
    "1q2w3e4r5t",
    "qwerty1234",
    "qwerty123456",
    "asdfghjkl1",
    // the word itself
    "password12",
    "password123",
    "password1234",
    "passw0rd123",
    // common words and names with digits
    "iloveyou123",
    "princess123",
    "football123",
    "baseball123",
    "welcome123",
    "letmein123",
    "changeme123",
    "trustno123",
    "superman123",
    // the alphabet
    "abcdefghij",
    "abc1234567",
    "administrator",
    // Latvian: "password" with digits, "secret password"
    "parole1234",
    "slepenaparole",
    // this program's name
    "tovarelle1",
    "tovarelle123",
};

namespace {

// Whether `text` is one character (of however many bytes) repeated.
bool one_repeated_char(std::string_view text) {
  // check_password's length rule runs first, so an empty text never reaches here from it.
  if (text.empty()) return false;
  std::size_t first_len = 1;
  // Counts the UTF-8 continuation bytes (10xxxxxx) after the first byte: for "éé" the first
  // character is 2 bytes.
  while (first_len < text.size() && (static_cast<unsigned char>(text[first_len]) & 0xC0) == 0x80)
    ++first_len;
  const std::string_view first = text.substr(0, first_len);
  // A byte length that isn't a multiple of the first character's can't be repeats of it: "ééa" is
  // 5 bytes against 2.
  if (text.size() % first_len != 0) return false;
  for (std::size_t i = first_len; i < text.size(); i += first_len)
    if (text.substr(i, first_len) != first) return false;
  return true;
}

bool holds_name(std::string_view lower_password, std::string_view name) {
  // The name is trimmed and lowercased; a name under 3 characters is ignored, so a username "al"
  // blocks nothing.
  const std::string lower_name = unicode_lowercase(trim_unicode(name));
  return char_count(lower_name) >= 3 && lower_password.find(lower_name) != std::string_view::npos;
}

}  // namespace

Status check_password(std::string_view password, std::string_view username,
                      std::string_view workspace_name) {
  if (char_count(password) < kMinPasswordChars)
    return fail(user_error("Use at least " + std::to_string(kMinPasswordChars) +
                           " characters for your password."));
  const SecretString lower(unicode_lowercase(password));
  for (std::string_view common : kCommonPasswords)
    if (lower.str() == common)
      return fail(user_error("That password is too common. Choose something harder to guess."));
  if (one_repeated_char(lower.str()))
    return fail(user_error("Don't use the same character over and over."));
  // Any substring counts: the username "Anna" refuses "myanna2024pass".
  if (holds_name(lower.str(), username) || holds_name(lower.str(), workspace_name))
    return fail(user_error("Don't use your username or workspace name in the password."));
  return {};
}

Result<std::string> check_organisation(std::string_view text) {
  // Trimmed before the checks, so a name of spaces alone counts as empty; the trimmed copy is what
  // is returned.
  const std::string_view trimmed = trim_unicode(text);
  if (trimmed.empty()) return fail(user_error("Enter your organisation's name."));
  // Counted in characters by char_count, not in bytes.
  if (char_count(trimmed) > kMaxOrganisationChars)
    return fail(user_error("The organisation name can be at most 80 characters."));
  return std::string(trimmed);
}

}  // namespace tov
