// What a new password and an organisation name must satisfy. Each check answers the first
// rule that fails as a user message; nothing is logged.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "lib/app_error.h"

namespace tov {

inline constexpr std::size_t kMinPasswordChars = 10;
inline constexpr std::size_t kMaxOrganisationChars = 80;

// Compared with the password's lowercase form; each entry is lowercase and has at least
// kMinPasswordChars characters, so the length rule never hides one.
extern const std::array<std::string_view, 31> kCommonPasswords;

// The rules in order: at least 10 characters; not a common password (in any case); not
// one character over and over (in any case); not holding the trimmed username or
// workspace name (in any case) when that has 3 or more characters. The password is
// taken as typed: never trimmed.
Status check_password(std::string_view password, std::string_view username,
                      std::string_view workspace_name);

// The trimmed name, which callers store, or the message of the rule it fails: not blank,
// at most 80 characters.
Result<std::string> check_organisation(std::string_view text);

}  // namespace tov
