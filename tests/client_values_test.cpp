/*
 * Checks how client_values_from_input turns a JSON object of submitted values into parallel lists
 * of field ids and SQL values, or into the first error. Most cases go through convert, which feeds
 * one field and one value and flattens the outcome into a short tagged string, so each table row
 * can state its expected result in one column. A parameterised table covers each kind with blank,
 * wrong-typed and borderline input. Separate tests cover absent keys on new and existing clients,
 * field order, ignored keys, and the date, number and text helpers underneath.
 */
#include "db/client_values.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tov {
namespace {

// Every field built here has id 3, key f3 and label Info. That is why each message in the table
// reads "Info ..." and why convert can check that id 3 is the id returned.
Field field(std::string kind, bool required = false, std::vector<SelectOption> options = {}) {
  Field f;
  f.id = 3;
  f.key = "f3";
  f.label = "Info";
  f.kind = std::move(kind);
  f.required = required;
  f.options = std::move(options);
  return f;
}

// What one value converts to, written for comparison: null, i:<n>, d:<n>, s:<text>,
// or the error message.
std::string convert(const Field& f, const Json& value, bool is_new = false) {
  // Wraps the single field in a one-element span and the value in an object under its key, so
  // conversion runs as it would for a one-field form. With is_new false by default, the input is
  // treated as an update.
  auto result = client_values_from_input(std::span(&f, 1), Json{{f.key, value}}, is_new);
  if (!result) return "error: " + result.error().text;
  // A field left out of the result is reported as "skipped", which keeps it distinct from a field
  // set to null.
  if (result->field_ids.empty()) return "skipped";
  // A produced value must belong to this field alone. If this check fails, the test fails, but
  // convert still reads the first value.
  EXPECT_EQ(result->field_ids, std::vector<std::int64_t>{f.id});
  const SqlValue& v = result->values.at(0);
  if (std::holds_alternative<std::monostate>(v)) return "null";
  if (auto* i = std::get_if<std::int64_t>(&v)) return "i:" + std::to_string(*i);
  // Doubles are printed through Json so whole numbers keep their point: a number 7 shows as d:7.0,
  // not d:7.
  if (auto* d = std::get_if<double>(&v)) return "d:" + Json(*d).dump();
  return "s:" + std::get<std::string>(v);
}

struct ValueCase {
  const char* kind;
  bool required;
  Json value;
  const char* expected;
};

class ClientValueByKind : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ClientValueByKind, ConvertsOrRefuses) {
  const ValueCase& c = GetParam();
  // Every case's field carries the options VIP and Gold, so select rows can match or miss them. On
  // failure the kind and the input are printed.
  EXPECT_EQ(convert(field(c.kind, c.required, {{"VIP", "blue"}, {"Gold", "amber"}}), c.value),
            c.expected)
      << c.kind << " " << c.value.dump();
}

// Each row pairs a kind, a required flag and an input with convert's tagged output. Blank or
// wrong-typed input becomes null unless the field is required, in which case it gives the required
// message. Numbers accept a comma or a point as the decimal mark, so "12,5" gives 12.5, but
// grouped forms like "1.234,5" fail. "1e-400" underflows to 0.0, while "1e400" is refused. The
// date rows pin the leap rules: 2000 and 0000 have 29 February, but 1900 and 2023 do not. A number
// or boolean given to a text field is not read as text.
const ValueCase kValueCases[] = {
    // Text-like kinds (and a kind that is no kind) trim; blank and non-text are missing.
    {"text", false, "  Ann \u00a0", "s:Ann"},
    {"text", false, "   ", "null"},
    {"text", false, nullptr, "null"},
    {"text", false, true, "null"},
    {"text", false, Json::array({"a"}), "null"},
    {"text", false, 42, "s:42"},
    {"text", false, 2.5, "s:2.5"},
    {"text", false, 5.0, "s:5.0"},
    {"text", true, " \t", "error: Info is required."},
    {"text", true, nullptr, "error: Info is required."},
    {"longtext", false, "line 1\nline 2 ", "s:line 1\nline 2"},
    {"phone", true, "+1 555", "s:+1 555"},
    {"rating", false, " 4 ", "s:4"},
    // Email: an @ that is not first and a point somewhere after it.
    {"email", false, " a@b.c ", "s:a@b.c"},
    {"email", false, "A@B.", "s:A@B."},
    {"email", false, "a@.b", "s:a@.b"},
    {"email", false, "a.b@c", "error: Info doesn't look like an email address."},
    {"email", false, "@b.c", "error: Info doesn't look like an email address."},
    {"email", false, "ab.c", "error: Info doesn't look like an email address."},
    {"email", false, "", "null"},
    {"email", true, "", "error: Info is required."},
    // Numbers: JSON numbers, or text with a comma or point.
    {"number", false, 7, "d:7.0"},
    {"number", false, -2.25, "d:-2.25"},
    {"number", false, "12,5", "d:12.5"},
    {"number", false, " +.5 ", "d:0.5"},
    {"number", false, "5.", "d:5.0"},
    {"number", false, "1e3", "d:1000.0"},
    {"number", false, "-2E-2", "d:-0.02"},
    {"number", false, "1e-400", "d:0.0"},
    {"number", false, "1.234,5", "error: Info must be a number."},
    {"number", false, "1,234.5", "error: Info must be a number."},
    {"number", false, ".", "error: Info must be a number."},
    {"number", false, "1 000", "error: Info must be a number."},
    {"number", false, "0x10", "error: Info must be a number."},
    {"number", false, "12abc", "error: Info must be a number."},
    {"number", false, "1e", "error: Info must be a number."},
    {"number", false, "nan", "error: Info must be a number."},
    {"number", false, "NaN", "error: Info must be a number."},
    {"number", false, "inf", "error: Info must be a number."},
    {"number", false, "-Infinity", "error: Info must be a number."},
    {"number", false, "1e400", "error: Info must be a number."},
    {"number", false, "  ", "null"},
    {"number", false, true, "null"},
    {"number", false, nullptr, "null"},
    {"number", true, "", "error: Info is required."},
    {"number", true, Json::object(), "error: Info is required."},
    // Yes/no: only JSON true and false.
    {"boolean", false, true, "i:1"},
    {"boolean", false, false, "i:0"},
    {"boolean", false, "true", "null"},
    {"boolean", false, 1, "null"},
    {"boolean", false, nullptr, "null"},
    // Drop-down: an exact option value.
    {"select", false, " VIP ", "s:VIP"},
    {"select", false, "vip", "error: \"vip\" isn't an option for Info."},
    {"select", false, "Silver", "error: \"Silver\" isn't an option for Info."},
    {"select", false, "", "null"},
    {"select", true, nullptr, "error: Info is required."},
    // Dates: YYYY-MM-DD, a real day, ASCII digits only.
    {"date", false, " 2024-02-29 ", "s:2024-02-29"},
    {"date", false, "2000-02-29", "s:2000-02-29"},
    {"date", false, "0000-02-29", "s:0000-02-29"},
    {"date", false, "9999-12-31", "s:9999-12-31"},
    {"date", false, "2023-02-29", "error: Info must be a valid date."},
    {"date", false, "1900-02-29", "error: Info must be a valid date."},
    {"date", false, "2024-13-01", "error: Info must be a valid date."},
    {"date", false, "2024-00-10", "error: Info must be a valid date."},
    {"date", false, "2024-04-31", "error: Info must be a valid date."},
    {"date", false, "2024-06-31", "error: Info must be a valid date."},
    {"date", false, "2024-09-31", "error: Info must be a valid date."},
    {"date", false, "2024-11-31", "error: Info must be a valid date."},
    {"date", false, "2024-11-30", "s:2024-11-30"},
    {"date", false, "2024-10-31", "s:2024-10-31"},
    {"date", false, "2024-12-31", "s:2024-12-31"},
    {"date", false, "2024-01-32", "error: Info must be a valid date."},
    {"date", false, "2024-04-01", "s:2024-04-01"},
    {"date", false, "2024-04-00", "error: Info must be a valid date."},
    {"date", false, "2024-1-05", "error: Info must be a valid date."},
    {"date", false, "2024-03-05T10:00", "error: Info must be a valid date."},
    {"date", false, "2024-+3-05", "error: Info must be a valid date."},
    {"date", false, "+999-03-05", "error: Info must be a valid date."},
    {"date", false, "2024/03/05", "error: Info must be a valid date."},
    {"date", false, "2024-03-\u0665\u0665", "error: Info must be a valid date."},
    {"date", false, 20240305, "error: Info must be a valid date."},
    {"date", false, " ", "null"},
    {"date", true, " ", "error: Info is required."},
    // Date and time: the date, T or a blank, HH:MM; the rest is dropped.
    {"datetime", false, "2024-03-05 14:30:45", "s:2024-03-05T14:30"},
    {"datetime", false, "2024-03-05T14:30Z", "s:2024-03-05T14:30"},
    {"datetime", false, "2024-03-05T00:00", "s:2024-03-05T00:00"},
    {"datetime", false, "2024-03-05T23:59:59.999+02:00", "s:2024-03-05T23:59"},
    {"datetime", false, "2024-03-05T24:00", "error: Info must be a valid date and time."},
    {"datetime", false, "2024-03-05T14:60", "error: Info must be a valid date and time."},
    {"datetime", false, "2024-03-05T14:3", "error: Info must be a valid date and time."},
    {"datetime", false, "2024-03-05T+1:30", "error: Info must be a valid date and time."},
    {"datetime", false, "2024-03-05T14.30", "error: Info must be a valid date and time."},
    {"datetime", false, "2024-03-05", "error: Info must be a valid date and time."},
    {"datetime", false, "2024-02-30T10:00", "error: Info must be a valid date and time."},
    {"datetime", false, "2024-03-05T14:3\u00e9", "error: Info must be a valid date and time."},
    {"datetime", false, "", "null"},
    {"datetime", true, nullptr, "error: Info is required."},
};
// Each table row becomes its own test instance under the Kinds prefix, numbered by its position.
INSTANTIATE_TEST_SUITE_P(Kinds, ClientValueByKind, ::testing::ValuesIn(kValueCases));

TEST(ClientValues, SelectWithoutOptionsRefusesEveryValue) {
  // field() defaults to an empty option list, so any value at all is refused with the option
  // message.
  EXPECT_EQ(convert(field("select"), "x"), "error: \"x\" isn't an option for Info.");
}

TEST(ClientValues, AbsentKeysAreSkippedExceptRequiredOnesOfNewClients) {
  const Field required = field("text", true);
  // On an update, an absent key for a required field yields no ids at all rather than a null or an
  // error.
  auto update = client_values_from_input(std::span(&required, 1), Json::object(), false);
  ASSERT_TRUE(update);
  EXPECT_TRUE(update->field_ids.empty());
  // For a new client the same absent key is refused as a message error, the same error a blank
  // value gives.
  auto created = client_values_from_input(std::span(&required, 1), Json::object(), true);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().kind, AppError::Kind::Msg);
  EXPECT_EQ(created.error().text, "Info is required.");
}

TEST(ClientValues, WalksFieldsInOrderAndIgnoresOtherKeys) {
  std::vector<Field> fields = {field("text"), field("number", true), field("date")};
  // The ids 10, 2 and 7 are neither sorted nor in key order. This shows the output follows the
  // order of the fields vector.
  fields[0].id = 10, fields[0].key = "f10", fields[0].label = "Name";
  fields[1].id = 2, fields[1].key = "f2", fields[1].label = "Age";
  fields[2].id = 7, fields[2].key = "f7", fields[2].label = "Born";

  // The keys id and f99, and the key that looks like SQL, match no field key, so they are ignored
  // without error.
  const Json values = {{"f7", "2024-01-02"}, {"id", 5},    {"f99", "x"},
                       {"f10", " Ann "},     {"f2", "41"}, {"f2; DROP TABLE clients", 1}};
  auto result = client_values_from_input(fields, values, true);
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(result->field_ids, (std::vector<std::int64_t>{10, 2, 7}));
  EXPECT_EQ(std::get<std::string>(result->values[0]), "Ann");
  // The text "41" given to a number field is stored as the double 41.0.
  EXPECT_EQ(std::get<double>(result->values[1]), 41.0);
  EXPECT_EQ(std::get<std::string>(result->values[2]), "2024-01-02");

  // The first failing field in field order is the one reported.
  const Json bad = {{"f7", "soon"}, {"f2", "old"}};
  // This is an update, so the absent f10 is skipped rather than refused, and f2's error is the
  // first one met.
  EXPECT_EQ(client_values_from_input(fields, bad, false).error().text, "Age must be a number.");
}

TEST(ClientValues, DatePrimitives) {
  EXPECT_TRUE(is_valid_date("2024-03-05"));
  EXPECT_FALSE(is_valid_date(" 2024-03-05"));  // callers trim
  // A blank between date and time is accepted and normalised to T.
  EXPECT_EQ(normalise_datetime("2024-03-05 09:05"), "2024-03-05T09:05");
  EXPECT_EQ(normalise_datetime("2024-03-05x09:05"), std::nullopt);
  EXPECT_EQ(parse_decimal("1.5"), 1.5);
  // Empty text gives no number rather than zero.
  EXPECT_EQ(parse_decimal(""), std::nullopt);
  EXPECT_EQ(json_value_text(Json(" a ")), "a");
  // A JSON boolean has no text form here, which is why boolean values given to text fields become
  // null.
  EXPECT_EQ(json_value_text(Json(false)), std::nullopt);
}

}  // namespace
}  // namespace tov
