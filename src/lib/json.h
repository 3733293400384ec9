// JSON values as the commands read and write them.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tov {

// Records keep their members in declaration order when written.
using Json = nlohmann::ordered_json;

// Compact text of a value (no white space between tokens). Text that is not valid
// UTF-8 is written with U+FFFD in place of the bad bytes instead of failing.
std::string to_compact(const Json& value);

// Appends `text` to `out` as a JSON string literal, escaped the way to_compact does.
void append_json_string(std::string& out, std::string_view text);

// The name of a value's JSON type, as argument errors describe it ("string", "integer").
const char* json_type_name(const Json& value);

}  // namespace tov

#include "lib/app_error.h"

namespace tov {

// Parses one JSON value (white space around it allowed, nothing else after it).
// Unlike the plain reader, an object that holds a member twice is refused ("duplicate
// field `name`"), as stored records require. Failures are Json errors.
Result<Json> parse_json_strict(std::string_view text);

}  // namespace tov
