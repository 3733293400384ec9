#include "lib/json.h"

#include <gtest/gtest.h>

#include <string>

namespace tov {
namespace {

std::string arrays(std::size_t depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

std::string objects(std::size_t depth) {
  std::string out;
  for (std::size_t i = 0; i < depth; ++i) out += R"({"a":)";
  out += "1";
  out += std::string(depth, '}');
  return out;
}

TEST(ParseJson, RefusesNestingPastTheLimitBeforeBuildingIt) {
  const std::string deep = "nested more than 512 levels deep";
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // null: parses
  } cases[] = {
      {"512 arrays", arrays(512), nullptr},
      {"512 objects", objects(512), nullptr},
      {"511 arrays in an object", "{\"x\":" + arrays(511, "1") + "}", nullptr},
      {"513 arrays", arrays(513), deep.c_str()},
      {"513 objects", objects(513), deep.c_str()},
      // The shape that overflowed the stack: a deep member followed by another one.
      {"deep then member", R"({"a":)" + arrays(100000) + R"(,"b":1})", deep.c_str()},
      {"deep and never closed", std::string(100000, '['), deep.c_str()},
      {"shallow and broken", "[[1,]]", "invalid JSON"},
      {"text after the value", "[] []", "invalid JSON"},
      {"white space around", " \n[1]\t", nullptr},
      // The library's reader ends the text at a NUL byte; it is text like any other here.
      {"NUL after the value", std::string("{\"a\":1}\0 not JSON ]]]", 21), "invalid JSON"},
      {"NUL after a number", std::string("123\0", 4), "invalid JSON"},
      {"NUL alone", std::string(1, '\0'), "invalid JSON"},
      {"NUL in a string", std::string("[\"a\0a\"]", 7), "invalid JSON"},
      {"escaped NUL in a string", R"(["a\u0000a"])", nullptr},
  };
  for (const Case& c : cases) {
    Result<Json> parsed = parse_json(c.text);
    if (!c.error) {
      EXPECT_TRUE(parsed) << c.name << ": " << parsed.error().debug();
      continue;
    }
    ASSERT_FALSE(parsed) << c.name;
    EXPECT_EQ(parsed.error().kind, AppError::Kind::Json) << c.name;
    EXPECT_EQ(parsed.error().text, c.error) << c.name;
  }
  // Members keep their order, as the plain reader gives them.
  EXPECT_EQ(to_compact(*parse_json(R"({"b":1,"a":[2,{"d":3,"c":4}]})")),
            R"({"b":1,"a":[2,{"d":3,"c":4}]})");
}

// The reader builds its values itself: each must be the library's own reading of the
// text, member order and all.
TEST(ParseJson, BuildsTheSameValuesAsTheLibrary) {
  std::string wide = "{";
  for (int i = 0; i < 20; ++i)
    wide += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  wide += "}";
  const std::string texts[] = {
      "null",
      "true",
      "0",
      "-7",
      "18446744073709551615",
      "-9223372036854775808",
      "2.5e-3",
      R"("a\"b\u00e9\ud83d\ude00")",
      "[]",
      "{}",
      "[[],{},[[]],{\"a\":{}}]",
      // A member named twice keeps its first place and its last value.
      R"({"a":1,"b":2,"a":[3]})",
      R"({"a":{"x":1},"a":{"y":2}})",
      // Objects past the room each one starts with, in arrays in objects.
      wide,
      "[" + wide + "," + wide + "]",
      R"({"rows":[[2,{"f1":"Ann","f2":null}],[3,{}]]})",
  };
  for (const std::string& text : texts) {
    Result<Json> parsed = parse_json(text);
    ASSERT_TRUE(parsed) << text;
    const Json expected = Json::parse(text);
    EXPECT_EQ(*parsed, expected) << text;
    EXPECT_EQ(to_compact(*parsed), to_compact(expected)) << text;
  }
}

TEST(ParseJsonObject, SaysWhetherTheTextIsNoJsonOrAnotherValue) {
  using enum NotAnObject;
  struct Case {
    std::string text;
    std::optional<NotAnObject> fault;  // none: an object
  } cases[] = {
      {R"( {"a":[1]} )", std::nullopt},
      {"[1]", OtherValue},
      {R"("text")", OtherValue},
      {"null", OtherValue},
      {"{", NotJson},
      {"", NotJson},
      {R"({"a":1e400})", NotJson},
      {"{\"a\":" + arrays(513) + "}", NotJson},
      {std::string("{}\0 ]]]", 6), NotJson},
  };
  for (const Case& c : cases) {
    auto parsed = parse_json_object(c.text);
    if (!c.fault)
      EXPECT_TRUE(parsed && parsed->is_object()) << c.text;
    else
      EXPECT_EQ(parsed ? std::nullopt : std::optional(parsed.error()), c.fault) << c.text;
  }
}

// The elements of the top-level member's array go to the sink as they are read, each
// whole; the object keeps an empty array in their place.
TEST(ParseJsonObject, HandsTheElementsOfOneMemberToTheSink) {
  struct Events final : ElementSink {
    std::string seen;
    void begin() override { seen += "begin;"; }
    void element(Json& value) override {
      seen += to_compact(value) + ";";
      value = nullptr;  // taken: the reader must not count on it
    }
  };
  struct Case {
    std::string text;
    std::string object;  // empty: not an object
    std::string events;
  } cases[] = {
      {R"({"a":1,"rows":[1,[2,[3]],{"b":{"c":[4]}},"s",null,{}],"z":[5]})",
       R"({"a":1,"rows":[],"z":[5]})", R"(begin;1;[2,[3]];{"b":{"c":[4]}};"s";null;{};)"},
      {R"({"rows":[]})", R"({"rows":[]})", "begin;"},
      // Only the top-level member, only when it holds an array.
      {R"({"rows":5})", R"({"rows":5})", ""},
      {R"({"rows":{"rows":[1]}})", R"({"rows":{"rows":[1]}})", ""},
      {R"({"x":{"rows":[1]},"row":[2],"rowsx":[3]})", R"({"x":{"rows":[1]},"row":[2],"rowsx":[3]})",
       ""},
      // Named again, the member's last value counts: its array starts anew.
      {R"({"rows":[1],"rows":[2,3]})", R"({"rows":[]})", "begin;1;begin;2;3;"},
      {R"({"rows":[1],"rows":null})", R"({"rows":null})", "begin;1;"},
      {"{\"rows\":[" + arrays(510) + "]}", R"({"rows":[]})", "begin;" + arrays(510) + ";"},
      // Faults: the answer is the plain reading's.
      {"{\"rows\":[" + arrays(511) + "]}", "", ""},
      {R"({"rows":[1,2)", "", ""},
      {R"({"rows":[1]} 2)", "", ""},
      {R"([{"rows":[1]}])", "", ""},
  };
  for (const Case& c : cases) {
    Events sink;
    auto parsed = parse_json_object(c.text, "rows", sink);
    auto plain = parse_json_object(c.text);
    if (c.object.empty()) {
      ASSERT_FALSE(parsed) << c.text;
      EXPECT_EQ(parsed.error(), plain.error()) << c.text;
      continue;
    }
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(to_compact(*parsed), c.object) << c.text;
    EXPECT_EQ(sink.seen, c.events) << c.text;
  }
}

// A vault-like record: its own members, a nested record in a member and at a position.
constexpr JsonRecord::Member kKeyMembers[] = {{"salt"}, {"nonce"}};
constexpr JsonRecord kKey{.members = kKeyMembers};
constexpr JsonRecord::Member kRecordMembers[] = {{"name"}, {"key", &kKey}};
constexpr const JsonRecord* kRecordPositions[] = {nullptr, &kKey};
constexpr JsonRecord kRecord{.members = kRecordMembers, .positions = kRecordPositions};
constexpr JsonRecord kList{.elements = &kRecord};

TEST(ParseJsonStrict, OnlyTheRecordsOwnMembersMustBeNamedOnce) {
  struct Case {
    const char* text;
    const JsonRecord& record;
    const char* duplicate;  // null: reads
  } cases[] = {
      {R"({"name":"a","name":"b"})", kRecord, "name"},
      {R"({"name":"a","key":{"salt":1,"salt":2}})", kRecord, "salt"},
      {R"(["a",{"nonce":1,"nonce":2}])", kRecord, "nonce"},
      {R"([{"name":1},{"name":2,"name":3}])", kList, "name"},
      {R"([[1,{"salt":1,"salt":1}]])", kList, "salt"},
      // What the record ignores may repeat, and so may anything inside it.
      {R"({"name":"a","extra":1,"extra":2})", kRecord, nullptr},
      {R"({"name":"a","extra":{"name":1,"name":2}})", kRecord, nullptr},
      {R"({"key":{"salt":1,"other":{"salt":1,"salt":2}}})", kRecord, nullptr},
      {R"(["a",{"salt":1},{"salt":1,"salt":2}])", kRecord, nullptr},
      {R"({"name":[{"name":1,"name":2}]})", kRecord, nullptr},
      {R"([{"name":1},{"name":2}])", kList, nullptr},
  };
  for (const Case& c : cases) {
    Result<Json> parsed = parse_json_strict(c.text, c.record);
    if (!c.duplicate) {
      EXPECT_TRUE(parsed) << c.text << ": " << parsed.error().debug();
      continue;
    }
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().text, "duplicate field `" + std::string(c.duplicate) + "`") << c.text;
  }
  auto deep = parse_json_strict("[" + arrays(600) + "]", kList);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().text, "nested more than 512 levels deep");
}

TEST(ReadMemberText, GivesTheIdAsWrittenEvenWhenTheTextDoesNotParse) {
  struct Case {
    const char* name;
    std::string text;
    const char* id;  // null: none
  } cases[] = {
      {"beyond 64 bits", R"({"id":12345678901234567890123,"cmd":"x"})", "12345678901234567890123"},
      {"a fraction and an exponent", R"({"cmd":"x","id":-1.50E+2})", "-1.50E+2"},
      {"the largest unsigned", R"({"id":18446744073709551615})", "18446744073709551615"},
      {"a negative integer", R"({"id":-7})", "-7"},
      {"a string with escapes", R"({"id":"a\"b\u00e9"})", "\"a\\\"b\u00e9\""},
      {"repeated: the last", R"({"id":1,"id":2.50})", "2.50"},
      {"repeated, the last an array", R"({"id":1,"id":[1]})", nullptr},
      {"deep arguments after it", R"({"id":7,"cmd":"x","args":)" + arrays(100000) + "}", "7"},
      {"broken after it", R"({"id":"a-1","args":{"x":tru})", "\"a-1\""},
      {"NUL after it", std::string(R"({"id":1e30}\0])", 13), "1e30"},
      {"null id", R"({"id":null,"args":[)", "null"},
      {"id nested in the arguments only", R"({"args":{"id":3},)", nullptr},
      {"after the fault", R"({"args":[1,],"id":4})", nullptr},
      {"out of range", R"({"id":1e400})", nullptr},
      {"nested itself", R"({"id":)" + arrays(100000) + "}", nullptr},
      {"an object id", R"({"id":{"n":1},)", nullptr},
      {"not an object", R"([{"id":1},)", nullptr},
      {"not JSON", "id: 1", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<std::string> id = read_member_text(c.text, "id");
    if (!c.id) {
      EXPECT_FALSE(id) << c.name << ": " << *id;
      continue;
    }
    ASSERT_TRUE(id) << c.name;
    EXPECT_EQ(*id, c.id) << c.name;
    // What the request holds, read the same way.
    Result<Json> request = parse_json(c.text);
    if (request && (*request)["id"].is_primitive()) {
      EXPECT_EQ(*parse_json(*id), (*request)["id"]) << c.name;
    }
  }
}

}  // namespace
}  // namespace tov
