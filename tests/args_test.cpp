/*
 * Tests the per-type argument readers of Args against a parsed JSON object: each case reads one
 * key with one reader kind, and the helper read turns the result into either compact JSON of the
 * value or the error's display text, so value and error cases compare as plain strings. The cases
 * fix which JSON types each reader accepts, the integer range limits, how absent and null keys
 * behave for required versus optional readers, and the exact error wording. Two further tests
 * cover ignored extra members and scrubbing an argument in place.
 */
#include "lib/args.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

// Reads `key` from `args` with the reader `kind` and answers the value as JSON, or the
// error text.
struct Outcome {
  bool ok;
  std::string text;  // the value's compact JSON, or the error's display text
};

Outcome read(const std::string& kind, const char* args_text, const char* key = "k") {
  Json args = Json::parse(args_text);
  Args reader("cmd_x", args);
  // Chosen at compile time by the result's value type: a const Json* is printed as the object it
  // points to, a type with has_value prints null when empty and its value otherwise, and any other
  // value is wrapped in a Json and printed compactly.
  auto as_outcome = [](auto result) -> Outcome {
    // A failed read keeps only the display text, so expected error strings include the full
    // "invalid args" wording.
    if (!result) return {false, result.error().display()};
    if constexpr (std::is_same_v<std::decay_t<decltype(*result)>, const Json*>)
      return {true, to_compact(**result)};
    else if constexpr (requires { result->has_value(); })
      return {true, *result ? to_compact(Json(**result)) : "null"};
    else
      return {true, to_compact(Json(*result))};
  };
  if (kind == "text") return as_outcome(reader.text(key));
  if (kind == "opt_text") return as_outcome(reader.opt_text(key));
  if (kind == "i64") return as_outcome(reader.i64(key));
  if (kind == "opt_i64") return as_outcome(reader.opt_i64(key));
  if (kind == "boolean") return as_outcome(reader.boolean(key));
  if (kind == "opt_bool") return as_outcome(reader.opt_bool(key));
  if (kind == "u32") return as_outcome(reader.u32(key));
  if (kind == "ids") return as_outcome(reader.ids(key));
  if (kind == "object") return as_outcome(reader.object(key));
  // A kind missing from the chain above is a mistake in the case table, so it fails the running
  // test instead of quietly comparing against something.
  ADD_FAILURE() << "unknown kind " << kind;
  return {false, ""};
}

struct ReadCase {
  const char* kind;
  const char* args;
  bool ok;
  const char* expected;  // value JSON, or the whole error text
};

// Lets gtest show each case as its kind and argument text in failure and parameter listings rather
// than as a byte dump of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.kind << " " << c.args;
}

class ArgReaders : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ArgReaders, ReadByKeyAndKind) {
  const ReadCase& c = GetParam();
  // read's default key "k" is the one every case's arguments use.
  Outcome got = read(c.kind, c.args);
  EXPECT_EQ(got.ok, c.ok) << c.kind << " " << c.args << " -> " << got.text;
  EXPECT_EQ(got.text, c.expected) << c.kind << " " << c.args;
}

// Shared text for an absent required key; the "K" case below gets it too, so key lookup is
// case-sensitive and a differently cased key counts as absent.
constexpr const char* kMissing =
    "invalid args `k` for command `cmd_x`: command cmd_x missing required key k";

// Worked limits: i64 accepts -9223372036854775808 and 9223372036854775807 but refuses one more,
// and refuses 7.0 and 1e2 (shown as 100.0) because they are written as floating point; u32 spans 0
// to 4294967295; opt_bool answers false, not null, when absent or null; ids keeps order and
// duplicates ([3,1,3]) and reports a bad element by its own expected type, i64.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ArgReaders,
    ::testing::Values(
        // text: a string; absent or null refused; never quotes the string it refuses
        ReadCase{"text", R"({"k":"hé"})", true, R"("hé")"},
        ReadCase{"text", R"({"k":""})", true, R"("")"}, ReadCase{"text", R"({})", false, kMissing},
        ReadCase{"text", R"({"k":null})", false,
                 "invalid args `k` for command `cmd_x`: invalid type: null, expected a string"},
        ReadCase{"text", R"({"k":5})", false,
                 "invalid args `k` for command `cmd_x`: invalid type: integer `5`, expected a "
                 "string"},
        ReadCase{"text", R"({"K":"x"})", false, kMissing},
        // optional text
        ReadCase{"opt_text", R"({})", true, "null"},
        ReadCase{"opt_text", R"({"k":null})", true, "null"},
        ReadCase{"opt_text", R"({"k":"a"})", true, R"("a")"},
        ReadCase{"opt_text", R"({"k":[]})", false,
                 "invalid args `k` for command `cmd_x`: invalid type: sequence, expected a string"},
        // integer: written as an integer, in the signed 64-bit range
        ReadCase{"i64", R"({"k":-9223372036854775808})", true, "-9223372036854775808"},
        ReadCase{"i64", R"({"k":9223372036854775807})", true, "9223372036854775807"},
        ReadCase{"i64", R"({"k":9223372036854775808})", false,
                 "invalid args `k` for command `cmd_x`: invalid value: integer "
                 "`9223372036854775808`, expected i64"},
        ReadCase{"i64", R"({"k":7.0})", false,
                 "invalid args `k` for command `cmd_x`: invalid type: floating point `7.0`, "
                 "expected i64"},
        ReadCase{"i64", R"({"k":1e2})", false,
                 "invalid args `k` for command `cmd_x`: invalid type: floating point `100.0`, "
                 "expected i64"},
        ReadCase{"i64", R"({"k":"7"})", false,
                 "invalid args `k` for command `cmd_x`: invalid type: string, expected i64"},
        ReadCase{"i64", R"({})", false, kMissing},
        ReadCase{"opt_i64", R"({"k":null})", true, "null"},
        ReadCase{"opt_i64", R"({"k":7})", true, "7"},
        ReadCase{"opt_i64", R"({"k":true})", false,
                 "invalid args `k` for command `cmd_x`: invalid type: boolean `true`, expected "
                 "i64"},
        // booleans
        ReadCase{"boolean", R"({"k":false})", true, "false"},
        ReadCase{"boolean", R"({})", false, kMissing},
        ReadCase{"boolean", R"({"k":0})", false,
                 "invalid args `k` for command `cmd_x`: invalid type: integer `0`, expected a "
                 "boolean"},
        ReadCase{"opt_bool", R"({})", true, "false"},
        ReadCase{"opt_bool", R"({"k":null})", true, "false"},
        ReadCase{"opt_bool", R"({"k":true})", true, "true"},
        ReadCase{"opt_bool", R"({"k":"yes"})", false,
                 "invalid args `k` for command `cmd_x`: invalid type: string, expected a boolean"},
        // unsigned 32-bit
        ReadCase{"u32", R"({"k":0})", true, "0"},
        ReadCase{"u32", R"({"k":4294967295})", true, "4294967295"},
        ReadCase{"u32", R"({"k":4294967296})", false,
                 "invalid args `k` for command `cmd_x`: invalid value: integer `4294967296`, "
                 "expected u32"},
        ReadCase{"u32", R"({"k":-1})", false,
                 "invalid args `k` for command `cmd_x`: invalid value: integer `-1`, expected u32"},
        // list of integers
        ReadCase{"ids", R"({"k":[]})", true, "[]"},
        ReadCase{"ids", R"({"k":[3,1,3]})", true, "[3,1,3]"},
        ReadCase{"ids", R"({"k":[1,"2"]})", false,
                 "invalid args `k` for command `cmd_x`: invalid type: string, expected i64"},
        ReadCase{"ids", R"({"k":{}})", false,
                 "invalid args `k` for command `cmd_x`: invalid type: map, expected a sequence"},
        // object, handed on unread
        ReadCase{"object", R"({"k":{"f1":"x","f2":null}})", true, R"({"f1":"x","f2":null})"},
        ReadCase{"object", R"({"k":[1]})", false,
                 "invalid args `k` for command `cmd_x`: invalid type: sequence, expected a map"},
        ReadCase{"object", R"({})", false, kMissing}));

// Other members, including one whose name starts with the key (k2), neither fail the read nor
// change its value.
TEST(ArgReaders, ExtraMembersAreIgnored) {
  Outcome got = read("text", R"({"k":"v","other":1,"k2":[]})");
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.text, R"("v")");
}

// scrub overwrites the named string in the caller's Json with an empty one, so the reader works on
// args itself rather than on a copy.
TEST(ArgReaders, ScrubErasesAStringArgument) {
  Json args = Json::parse(R"({"password":"correct horse battery staple"})");
  Args reader("login", args);
  reader.scrub("password");
  EXPECT_EQ(args["password"].get<std::string>(), "");
}

}  // namespace
}  // namespace tov
