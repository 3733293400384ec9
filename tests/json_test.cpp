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

TEST(ReadLeadingMember, FindsTheIdOfARequestThatDoesNotParse) {
  struct Case {
    const char* name;
    std::string text;
    Json id;  // discarded: none
  } cases[] = {
      {"deep arguments after it", R"({"id":7,"cmd":"x","args":)" + arrays(100000) + "}", 7},
      {"broken after it", R"({"id":"a-1","args":{"x":tru})", "a-1"},
      {"null id", R"({"id":null,"args":[)", nullptr},
      {"id nested in the arguments only", R"({"args":{"id":3},)", Json::value_t::discarded},
      {"after the fault", R"({"args":[1,],"id":4})", Json::value_t::discarded},
      {"nested itself", R"({"id":)" + arrays(100000) + "}", Json::value_t::discarded},
      {"an object id", R"({"id":{"n":1},)", Json::value_t::discarded},
      {"not an object", R"([{"id":1},)", Json::value_t::discarded},
      {"not JSON", "id: 1", Json::value_t::discarded},
  };
  for (const Case& c : cases) {
    std::optional<Json> id = read_leading_member(c.text, "id");
    if (c.id.is_discarded()) {
      EXPECT_FALSE(id) << c.name << ": " << to_compact(*id);
    } else {
      ASSERT_TRUE(id) << c.name;
      EXPECT_EQ(*id, c.id) << c.name;
    }
  }
}

}  // namespace
}  // namespace tov
