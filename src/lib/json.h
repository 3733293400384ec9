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

#include <expected>
#include <optional>
#include <span>

#include "lib/app_error.h"

namespace tov {

// The deepest nesting of arrays and objects a JSON text may have. Far above anything the
// program writes or the page sends; a text nested deeper is refused before any value is
// built, since building and copying such values recurses once per level.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Parses one JSON value (white space around it allowed, nothing else after it, a NUL byte
// included), nested at most kMaxJsonDepth deep. Every reader of JSON from outside the
// process goes through this or parse_json_strict. Failures are Json errors.
Result<Json> parse_json(std::string_view text);

// The two ways a text meant to hold one JSON object (a request, a call's arguments) fails
// to: the answers to both say which it was.
enum class NotAnObject { NotJson, OtherValue };
std::expected<Json, NotAnObject> parse_json_object(std::string_view text);

// Takes the elements of one array in a text, one at a time, as the reader finishes each.
class ElementSink {
 public:
  // The array starts; again when the object names its member a second time, whose value
  // replaces the first one's (the elements taken so far no longer count).
  virtual void begin() = 0;
  // One element, whole; the sink may keep it (move it away).
  virtual void element(Json& value) = 0;

 protected:
  ~ElementSink() = default;
};

// parse_json_object, except that when the object's top-level member `name` holds an
// array, its elements go to `sink` as they are read, and the object returned holds an
// empty array there. A call of tens of megabytes (an import's rows) then never becomes
// one tree. What the sink took counts only when this succeeds and the member is an array.
std::expected<Json, NotAnObject> parse_json_object(std::string_view text, std::string_view name,
                                                   ElementSink& sink);

// For answering a request by its id: the JSON text of the object's top-level member `name`
// when it is a number, string, boolean or null, a number exactly as it was written (an id
// beyond 64 bits keeps all its digits), the last one when the member repeats. In a text
// that parse_json refused, only what was read whole before the text went wrong counts
// ({"id":7,"args":<broken>} has the id 7). None when the text isn't an object, the member
// comes after the fault or holds an array or object.
std::optional<std::string> read_member_text(std::string_view text, std::string_view name);

// The members a stored record reads, for the once-only rule: a record that names one of
// its own members twice is refused, while members it ignores (and whatever they hold)
// may repeat. A member or a position may itself hold a record.
struct JsonRecord {
  struct Member {
    std::string_view name;
    const JsonRecord* record = nullptr;
  };
  std::span<const Member> members = {};               // the object form
  std::span<const JsonRecord* const> positions = {};  // the array form: the record at each index
  const JsonRecord* elements = nullptr;               // a list: the record of every element
};

// parse_json for stored records: also refuses an object of `record` (at any depth the
// record describes) that holds one of its own members twice ("duplicate field `name`").
Result<Json> parse_json_strict(std::string_view text, const JsonRecord& record);

}  // namespace tov
