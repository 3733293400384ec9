// Field definitions from any text, both ways it reaches the program:
//  - as the stored `options` column of a field row: the field always loads, with the
//    options the text holds or with none, and stored options write back unchanged;
//  - as a FieldInput argument: the reader answers an input or a Json error, and a
//    normalised input keeps every promise the field rules make and reads back from
//    the database as it was stored.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "db/fields.h"
#include "db/sql.h"
#include "fuzz_check.h"
#include "fuzz_db.h"
#include "lib/text.h"

namespace {

using tov::Json;

// Options match when both lists have the same length and each pair, in order, has equal value and
// color.
bool same_options(const std::vector<tov::SelectOption>& a,
                  const std::vector<tov::SelectOption>& b) {
  return std::ranges::equal(a, b, [](const tov::SelectOption& x, const tov::SelectOption& y) {
    return x.value == y.value && x.color == y.color;
  });
}

// Checks the text as a stored options column: first that whatever parses writes back and parses to
// the same list, then that a field row holding the raw text still loads. The row lives in a
// transaction that is rolled back when this function returns, so the single field that the check
// expects is this one.
void stored_options(sqlite3* db, std::string_view text) {
  tov::Result<std::vector<tov::SelectOption>> parsed = tov::select_options_from_json(text);
  if (parsed) {
    const std::string written = tov::select_options_to_json(*parsed);
    auto again = tov::select_options_from_json(written);
    FUZZ_CHECK(again && same_options(*again, *parsed));
  } else {
    FUZZ_CHECK(parsed.error().kind == tov::AppError::Kind::Json);
  }

  fuzz::RolledBack transaction(db);
  auto insert = tov::Statement::prepare(
      db, "INSERT INTO fields (label, kind, options) VALUES ('Status', 'select', ?1)");
  // The raw bytes are bound, including invalid UTF-8, just as a damaged file could hold them.
  FUZZ_CHECK(insert && insert->bind_text(1, text) && insert->run());
  auto fields = tov::load_fields(db, true);
  FUZZ_CHECK_MSG(fields.has_value(), fields ? "" : fields.error().debug());
  FUZZ_CHECK(fields->size() == 1);
  const tov::Field& field = fields->front();
  // Only valid UTF-8 must load exactly as parsed; for other text the sole promise is the loop
  // below, that every loaded value and color is valid UTF-8.
  if (parsed && tov::is_valid_utf8(text)) FUZZ_CHECK(same_options(field.options, *parsed));
  // Options that don't parse load as none rather than failing the field.
  if (!parsed) FUZZ_CHECK(field.options.empty());
  for (const tov::SelectOption& option : field.options)
    FUZZ_CHECK(tov::is_valid_utf8(option.value) && tov::is_valid_utf8(option.color));
}

void check_normalised(const tov::FieldInput& in) {
  FUZZ_CHECK(!in.label.empty());
  FUZZ_CHECK(tov::trim_unicode(in.label) == in.label);
  FUZZ_CHECK(tov::is_field_kind(in.kind));
  if (in.kind == "boolean") FUZZ_CHECK(!in.required);
  if (in.kind != "select") {
    FUZZ_CHECK(in.options.empty());
    return;
  }
  FUZZ_CHECK(!in.options.empty());
  // The inner loop compares each value with every earlier one, so two options with the same value
  // fail the check.
  for (std::size_t i = 0; i < in.options.size(); ++i) {
    const tov::SelectOption& o = in.options[i];
    FUZZ_CHECK(!o.value.empty() && tov::trim_unicode(o.value) == o.value);
    FUZZ_CHECK(std::ranges::find(tov::kOptionColors, o.color) != std::end(tov::kOptionColors));
    for (std::size_t j = 0; j < i; ++j) FUZZ_CHECK(in.options[j].value != o.value);
  }
}

// JSON that doesn't parse is skipped; a reader refusal must be a Json error and a normaliser
// refusal a Msg, the message shown to the user.
void field_input(sqlite3* db, std::string_view text) {
  Json value = tov::parse_json(text).value_or(Json(Json::value_t::discarded));
  if (value.is_discarded()) return;
  tov::Result<tov::FieldInput> input = tov::field_input_from_value(value);
  if (!input) {
    FUZZ_CHECK(input.error().kind == tov::AppError::Kind::Json);
    return;
  }
  tov::Result<tov::FieldInput> normal = tov::normalise_field_input(*input);
  if (!normal) {
    FUZZ_CHECK(normal.error().kind == tov::AppError::Kind::Msg);
    return;
  }
  check_normalised(*normal);

  fuzz::RolledBack transaction(db);
  // The input as read, not the normalised one, is inserted, so the checks below require what loads
  // back to equal the normalised form.
  tov::Result<std::int64_t> id = tov::insert_field(db, *input, 3);
  FUZZ_CHECK_MSG(id.has_value(), id ? "" : id.error().debug());
  tov::Result<tov::Field> field = tov::load_field(db, *id);
  FUZZ_CHECK_MSG(field.has_value(), field ? "" : field.error().debug());
  FUZZ_CHECK(field->label == normal->label && field->kind == normal->kind);
  FUZZ_CHECK(field->required == normal->required);
  FUZZ_CHECK(field->show_in_list == normal->show_in_list);
  FUZZ_CHECK(same_options(field->options, normal->options));
  std::string out;
  tov::field_to_json(*field, out);
  FUZZ_CHECK(!Json::parse(out, nullptr, /*allow_exceptions=*/false).is_discarded());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  sqlite3* db = fuzz::schema_db();
  // The order matters: stored_options' transaction rolls back before field_input opens its own,
  // since SQLite refuses a nested BEGIN.
  stored_options(db, text);
  field_input(db, text);
  return 0;
}
