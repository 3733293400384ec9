// The names that tie a call to what travels beside it: the page load's nonce, and the
// tokens under which the helper in the web process sends large requests' texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tov::shell::detail {

// A fresh nonce for a page load: 16 random bytes in lowercase hexadecimal, so that no
// earlier page (nor script guessing) holds it.
std::string new_nonce();

// The serial of a request token as the helper writes them: decimal, from 1, without
// leading zeros, in 19 digits at most (so that it fits); none for anything else.
std::optional<unsigned long long> request_serial(std::string_view token);

}  // namespace tov::shell::detail
