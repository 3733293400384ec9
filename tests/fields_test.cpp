/*
 * Exercises the field-definition code. normalise_field_input trims and checks a user's FieldInput
 * and refuses with a Msg error whose text is shown to the user. field_input_from_value and
 * field_inputs_from_value read the object form or the positional array form and report Json
 * errors. select_options_from_json reads stored option text, field_to_json appends a Field as
 * JSON, and the kind helpers map each kind to its column storage. Option lists are compared
 * through their stored JSON text, so order and exact colour strings both count.
 */
#include "db/fields.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

FieldInput input(std::string label, std::string kind, std::vector<SelectOption> options = {},
                 bool required = false) {
  // FieldInput's members go in the order label, kind, required, show_in_list, options, as the
  // reader test below compares them; show_in_list is always true for inputs built here.
  return {std::move(label), std::move(kind), required, true, std::move(options)};
}

// An empty list gives "[]", as the stored-options test checks.
std::string options_text(const std::vector<SelectOption>& options) {
  return select_options_to_json(options);
}

// Only the exact text and kind Msg pass. Labels made only of Unicode spaces, such as no-break or
// ideographic spaces, count as empty. The 61-byte label is one over the limit. The kind must match
// exactly, case and spaces included, and the message repeats it untrimmed. The label in a select
// message is trimmed first (" Status " gives "Status"). A select needs at least one option whose
// value is still non-empty after trimming.
TEST(NormaliseFieldInput, RefusesWithTheUsersMessage) {
  struct Case {
    FieldInput in;
    const char* message;
  } cases[] = {
      {input("", "text"), "Enter a field name."},
      {input(" \t\n\u00a0\u3000 ", "text"), "Enter a field name."},
      {input(std::string(61, 'a'), "text"), "Field names can be at most 60 characters."},
      {input("Name", "Text"), "Unknown field type: Text"},
      {input("Name", " text"), "Unknown field type:  text"},
      {input("Name", ""), "Unknown field type: "},
      {input(" Status ", "select"), "Add at least one option for Status."},
      {input("Status", "select", {{" ", "blue"}, {"\u00a0", "red"}, {"", "gray"}}),
       "Add at least one option for Status."},
  };
  for (Case& c : cases) {
    auto result = normalise_field_input(std::move(c.in));
    // The case's message is printed if an input is accepted, and the loop stops there.
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(result.error().kind, AppError::Kind::Msg);
    EXPECT_EQ(result.error().text, c.message);
  }
}

// The 60-character limit counts characters, not bytes: sixty two-byte "é" pass. A boolean field is
// never required. Non-select kinds lose their options. For a select, values are trimmed and empty
// ones dropped. A value repeated after trimming keeps its first colour (" VIP " blue beats "VIP"
// red), while "vip" differs in case and stays. A colour not spelled exactly as one of the known
// words, including "Blue" and " blue", becomes "gray".
TEST(NormaliseFieldInput, TrimsAndDropsWhatTheKindCantHave) {
  std::string two_byte_60;
  // The string is 60 characters but 120 bytes.
  for (int i = 0; i < 60; ++i) two_byte_60 += "\u00e9";
  struct Case {
    FieldInput in;
    std::string label;
    bool required;
    std::string options;
  } cases[] = {
      {input("  Name\u00a0", "text", {}, true), "Name", true, "[]"},
      {input(std::string(60, 'a'), "text"), std::string(60, 'a'), false, "[]"},
      {input(two_byte_60, "longtext"), two_byte_60, false, "[]"},
      {input("Newsletter", "boolean", {}, true), "Newsletter", false, "[]"},
      {input("Phone", "phone", {{"x", "blue"}}), "Phone", false, "[]"},
      {input("Tier", "select", {{" VIP ", "blue"}, {"VIP", "red"}, {"vip", "green"}, {"", "red"}}),
       "Tier", false, R"([{"value":"VIP","color":"blue"},{"value":"vip","color":"green"}])"},
      {input("Tier", "select", {{"a", "Blue"}, {"b", " blue"}, {"c", "teal"}, {"d", "mauve"}}),
       "Tier", false,
       R"([{"value":"a","color":"gray"},{"value":"b","color":"gray"},{"value":"c","color":"teal"},{"value":"d","color":"gray"}])"},
  };
  for (Case& c : cases) {
    auto result = normalise_field_input(std::move(c.in));
    ASSERT_TRUE(result) << c.label << ": " << result.error().text;
    EXPECT_EQ(result->label, c.label);
    EXPECT_EQ(result->required, c.required) << c.label;
    EXPECT_EQ(options_text(result->options), c.options) << c.label;
  }
}

// Every word in kOptionColors must pass unchanged, so the palette and the normaliser agree. If an
// option were dropped, at(0) would throw and fail the test.
TEST(NormaliseFieldInput, EveryColourWordStays) {
  for (std::string_view color : kOptionColors) {
    auto result = normalise_field_input(input("S", "select", {{"x", std::string(color)}}));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->options.at(0).color, color);
  }
}

// In the object form, members may come in any order, unknown ones like "other" and "x" are
// ignored, and absent required and showInList read as false. Each option may be an object or a
// [value, color] pair. The array form is positional, and its trailing booleans and options may be
// left off.
TEST(FieldInputReader, ReadsObjectAndArrayForms) {
  struct Case {
    const char* json;
    FieldInput expected;
  } cases[] = {
      {R"({"label":"Name","kind":"text"})", {"Name", "text", false, false, {}}},
      {R"({"kind":"select","label":"S","required":true,"showInList":true,"other":null,
          "options":[{"color":"red","value":"a","x":1},["b","blue"]]})",
       {"S", "select", true, true, {{"a", "red"}, {"b", "blue"}}}},
      {R"(["Name","text"])", {"Name", "text", false, false, {}}},
      {R"(["S","select",true,false,[["a","teal"]]])",
       {"S", "select", true, false, {{"a", "teal"}}}},
  };
  for (const Case& c : cases) {
    auto result = field_input_from_value(Json::parse(c.json));
    ASSERT_TRUE(result) << c.json << ": " << result.error().text;
    EXPECT_EQ(result->label, c.expected.label);
    EXPECT_EQ(result->kind, c.expected.kind);
    EXPECT_EQ(result->required, c.expected.required);
    EXPECT_EQ(result->show_in_list, c.expected.show_in_list);
    EXPECT_EQ(options_text(result->options), options_text(c.expected.options)) << c.json;
  }
}

// Every failure has kind Json and names the member or shape at fault. An explicit null is an
// error, not a default. Options are read and checked even for a text kind. The array form needs 2
// to 5 elements: one element or none gives "with 5 elements", and six gives "fewer elements".
TEST(FieldInputReader, ErrorTextsNameTheProblem) {
  struct Case {
    const char* json;
    const char* text;
  } cases[] = {
      {R"({"label":"Name"})", "missing field `kind`"},
      {R"({"kind":"text"})", "missing field `label`"},
      {R"({"label":"Name","kind":"text","required":null})",
       "invalid type: null, expected a boolean"},
      {R"({"label":null,"kind":"text"})", "invalid type: null, expected a string"},
      {R"({"label":"N","kind":"text","showInList":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"label":"N","kind":"text","options":null})", "invalid type: null, expected a sequence"},
      {R"({"label":"N","kind":"text","options":[{"value":"a"}]})", "missing field `color`"},
      {R"({"label":"N","kind":"text","options":[{"color":"red"}]})", "missing field `value`"},
      {R"({"label":"N","kind":"text","options":[5]})",
       "invalid type: integer `5`, expected struct SelectOption"},
      {R"({"label":"N","kind":"text","options":[["a"]]})",
       "invalid length 1, expected struct SelectOption with 2 elements"},
      {R"({"label":"N","kind":"text","options":[["a","b","c"]]})",
       "invalid length 3, expected fewer elements in array"},
      {R"(["Name"])", "invalid length 1, expected struct FieldInput with 5 elements"},
      {R"([])", "invalid length 0, expected struct FieldInput with 5 elements"},
      {R"(["N","text",false,true,[],1])", "invalid length 6, expected fewer elements in array"},
      {R"(["N","text",null])", "invalid type: null, expected a boolean"},
      {R"("Name")", "invalid type: string, expected struct FieldInput"},
      {R"(null)", "invalid type: null, expected struct FieldInput"},
  };
  for (const Case& c : cases) {
    auto result = field_input_from_value(Json::parse(c.json));
    ASSERT_FALSE(result) << c.json;
    EXPECT_EQ(result.error().kind, AppError::Kind::Json);
    EXPECT_EQ(result.error().text, c.text) << c.json;
  }
}

// The second list fails at its missing kind, so the trailing 7 is never read and its error never
// appears. A non-array value is refused as "expected a sequence".
TEST(FieldInputReader, ListStopsAtTheFirstBadElement) {
  auto ok = field_inputs_from_value(Json::parse(R"([["A","text"],{"label":"B","kind":"date"}])"));
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->size(), 2u);
  EXPECT_EQ((*ok)[1].kind, "date");

  auto bad = field_inputs_from_value(Json::parse(R"([["A","text"],{"label":"B"},7])"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "missing field `kind`");
  EXPECT_EQ(field_inputs_from_value(Json::object()).error().text,
            "invalid type: map, expected a sequence");
}

// Stored options may mix objects in any member order, with extra members, and [value, color]
// pairs. Escapes survive the round trip, and colours are not checked here ("x" and "pink" stay).
// Empty text, a non-array, trailing text, a missing member and a repeated member all fail. A
// repeated member is an error, not last-wins.
TEST(StoredOptions, ReadsTheStoredFormOrNothing) {
  auto ok = select_options_from_json(
      R"( [{"value":"a \"q\"","color":"red"},["b","pink"],{"color":"x","value":"c","y":0}] )");
  ASSERT_TRUE(ok);
  EXPECT_EQ(
      options_text(*ok),
      R"([{"value":"a \"q\"","color":"red"},{"value":"b","color":"pink"},{"value":"c","color":"x"}])");
  EXPECT_EQ(options_text({}), "[]");

  for (const char* text : {"", "{}", "[1]", "[{\"value\":\"a\"}]", "[] x", "not json",
                           R"([{"value":"a","color":"red","value":"b"}])"}) {
    EXPECT_FALSE(select_options_from_json(text)) << text;
  }
  EXPECT_EQ(select_options_from_json(R"([{"value":"a","color":"red","color":"x"}])").error().text,
            "duplicate field `color`");
}

// field_to_json appends to out. Members are written as id, key, label, kind, required, showInList,
// options, position, archived, following the Field initialiser's order, and must match the
// library's compact output byte for byte.
TEST(FieldJson, WritesTheMembersInRecordOrder) {
  Field field{12, "f12", "Tier \"A\"", "select", true, false, {{"VIP", "amber"}}, 3, true};
  std::string out;
  field_to_json(field, out);
  EXPECT_EQ(out, R"({"id":12,"key":"f12","label":"Tier \"A\"","kind":"select","required":true,)"
                 R"("showInList":false,"options":[{"value":"VIP","color":"amber"}],"position":3,)"
                 R"("archived":true})");
  // The same text a JSON value of the record would give.
  Json dom = {{"id", 12},
              {"key", "f12"},
              {"label", "Tier \"A\""},
              {"kind", "select"},
              {"required", true},
              {"showInList", false},
              {"options", Json::array({{{"value", "VIP"}, {"color", "amber"}}})},
              {"position", 3},
              {"archived", true}};
  EXPECT_EQ(out, to_compact(dom));
}

// The writer must escape exactly as the library does for every ASCII byte, multi-byte and
// four-byte characters, U+2028, stray and truncated UTF-8 bytes, and the empty string.
TEST(FieldJson, TextIsEscapedLikeTheJsonWriter) {
  std::string every_ascii;
  for (int c = 0; c < 0x80; ++c) every_ascii += static_cast<char>(c);
  for (const std::string& label :
       {every_ascii, std::string("\u00e9\u20ac\U0001F600 \u2028"), std::string("bad \xff\xc3 end"),
        std::string("\xe2\x82"), std::string()}) {
    // The label is also the option value, so both the label path and the options path meet each
    // string.
    Field field{1, "f1", label, "text", false, true, {{label, "gray"}}, 0, false};
    std::string out;
    field_to_json(field, out);
    Json dom = {{"id", 1},
                {"key", "f1"},
                {"label", label},
                {"kind", "text"},
                {"required", false},
                {"showInList", true},
                {"options", Json::array({{{"value", label}, {"color", "gray"}}})},
                {"position", 0},
                {"archived", false}};
    EXPECT_EQ(out, to_compact(dom));
  }
}

// Date kinds are the only ones both indexed and dates. Select is indexed but not a date. Number is
// the only REAL column and boolean the only INTEGER one.
TEST(FieldKinds, StorageByKind) {
  struct Case {
    const char* kind;
    const char* column;
    bool indexed;
    bool date;
  } cases[] = {
      {"text", "TEXT", false, false},   {"longtext", "TEXT", false, false},
      {"phone", "TEXT", false, false},  {"email", "TEXT", false, false},
      {"number", "REAL", false, false}, {"date", "TEXT", true, true},
      {"datetime", "TEXT", true, true}, {"boolean", "INTEGER", false, false},
      {"select", "TEXT", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(is_field_kind(c.kind));
    EXPECT_EQ(column_type(c.kind), c.column) << c.kind;
    EXPECT_EQ(is_indexed_kind(c.kind), c.indexed) << c.kind;
    EXPECT_EQ(is_date_kind(c.kind), c.date) << c.kind;
  }
  // Kind names are matched case-sensitively.
  EXPECT_FALSE(is_field_kind("Date"));
  // field_kind falls back to Text for a kind that is_field_kind would reject.
  EXPECT_EQ(field_kind("rating"), FieldKind::Text);
  EXPECT_EQ(field_kind("boolean"), FieldKind::Boolean);
}

}  // namespace
}  // namespace tov
