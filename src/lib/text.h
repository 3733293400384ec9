// UTF-8 text helpers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tov {

bool is_valid_utf8(std::string_view s);

// `s` with each invalid sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view s);

// The first `max_chars` Unicode scalar values of valid UTF-8 `s` (all of it if shorter).
std::string_view utf8_prefix(std::string_view s, std::size_t max_chars);

// Splits into lines: a line ends at a line feed, a carriage return right before it is
// not part of the line, a last line without a line feed counts, empty lines count.
std::vector<std::string_view> split_lines(std::string_view text);

// Removes the characters with the Unicode White_Space property from both ends.
std::string_view trim_unicode(std::string_view s);

}  // namespace tov
