// Unicode lowercase mapping, for the orderings and checks that ignore case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tov {

// The full Unicode default lowercase mapping of valid UTF-8 `text`: every character is
// mapped, including the mappings to several characters (U+0130 becomes "i" followed by
// U+0307) and the final-sigma rule. The working buffers are zeroed before they are
// released, so it may be given a password; the caller owns the copy it returns.
std::string unicode_lowercase(std::string_view text);

// The number of Unicode scalar values in valid UTF-8 `text`.
std::size_t char_count(std::string_view text);

}  // namespace tov
