/*
 * Checks, converts and stores field definitions. Input from the page arrives as JSON in object or
 * array form and is read by field_input_from_value and the option readers, whose error texts
 * follow the JSON reader's wording. normalise_field_input then trims and validates it, and
 * insert_field stores the row and adds the matching clients column. Stored rows come back through
 * field_from_row, which repairs invalid UTF-8 and tolerates an unreadable option list, and
 * field_to_json and the option writers produce the compact JSON sent back. The kind lists in
 * fields.h drive the kind checks, the column types and which columns get an index.
 */
#include "db/fields.h"

#include <algorithm>
#include <optional>

#include "lib/args.h"
#include "lib/text.h"

namespace tov {
namespace {

constexpr std::size_t kMaxLabelChars = 60;

// The shape passed to parse_json_strict for a stored option list: an array of objects with the
// members value and color.
constexpr JsonRecord::Member kOptionMembers[] = {{"value"}, {"color"}};
constexpr JsonRecord kOption{.members = kOptionMembers};
constexpr JsonRecord kOptionList{.elements = &kOption};

// Counts UTF-8 code points by counting each byte that is not a continuation byte (10xxxxxx): "é"
// is two bytes but counts as one.
std::size_t count_scalars(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool is_option_color(std::string_view color) {
  return std::ranges::find(kOptionColors, color) != std::end(kOptionColors);
}

// --- Record readers -------------------------------------------------------------------
// Their texts follow the JSON reader's wording, which the page may show in an argument
// error: "missing field `label`", "invalid type: null, expected a boolean".

AppError type_error(const Json& v, std::string_view expected) {
  return json_error(describe_mismatch(v, expected));
}

AppError length_error(std::size_t length, std::string_view expected) {
  return json_error("invalid length " + std::to_string(length) + ", expected " +
                    std::string(expected));
}

Result<std::string> read_string(const Json& v) {
  if (!v.is_string()) return fail(type_error(v, "a string"));
  return v.get<std::string>();
}

Result<bool> read_bool(const Json& v) {
  if (!v.is_boolean()) return fail(type_error(v, "a boolean"));
  return v.get<bool>();
}

Result<SelectOption> option_from_value(const Json& v) {
  if (v.is_object()) {
    std::optional<std::string> value, color;
    // Unknown members are skipped; a name given twice keeps its later value.
    for (const auto& [name, member] : v.items()) {
      if (name == "value")
        value = TRY(read_string(member));
      else if (name == "color")
        color = TRY(read_string(member));
    }
    if (!value) return fail(json_error("missing field `value`"));
    if (!color) return fail(json_error("missing field `color`"));
    return SelectOption{std::move(*value), std::move(*color)};
  }
  if (v.is_array()) {
    SelectOption option;
    // Elements are read before the length is checked, so a wrong type in the first two is reported
    // first. Example: ["a"] gives "invalid length 1, expected struct SelectOption with 2
    // elements"; ["a","b","c"] gives "invalid length 3, expected fewer elements in array".
    if (v.size() > 0) option.value = TRY(read_string(v[0]));
    if (v.size() > 1) option.color = TRY(read_string(v[1]));
    if (v.size() < 2) return fail(length_error(v.size(), "struct SelectOption with 2 elements"));
    if (v.size() > 2) return fail(length_error(v.size(), "fewer elements in array"));
    return option;
  }
  return fail(type_error(v, "struct SelectOption"));
}

void append_option_list(std::string& out, const std::vector<SelectOption>& options) {
  // Members are written in a fixed order, value then color, the form select_options_from_json
  // reads back.
  out += '[';
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (i) out += ',';
    out += "{\"value\":";
    append_json_string(out, options[i].value);
    out += ",\"color\":";
    append_json_string(out, options[i].color);
    out += '}';
  }
  out += ']';
}

}  // namespace

bool is_field_kind(std::string_view kind) {
  return std::ranges::find(kFieldKinds, kind) != std::end(kFieldKinds);
}

FieldKind field_kind(std::string_view kind) {
  const auto it = std::ranges::find(kFieldKinds, kind);
  if (it == std::end(kFieldKinds)) return FieldKind::Text;
  // The enum lists its kinds in the same order as kFieldKinds, so the array index is the enum
  // value: "select" at index 8 is FieldKind::Select. The two lists must change together.
  return static_cast<FieldKind>(it - std::begin(kFieldKinds));
}

bool is_date_kind(std::string_view kind) {
  return kind == "date" || kind == "datetime";
}

std::string_view column_type(std::string_view kind) {
  // Only booleans and numbers get typed columns; dates, selects and the text kinds are all TEXT.
  if (kind == "boolean") return "INTEGER";
  if (kind == "number") return "REAL";
  return "TEXT";
}

bool is_indexed_kind(std::string_view kind) {
  return is_date_kind(kind) || kind == "select";
}

Result<FieldInput> normalise_field_input(FieldInput input) {
  // Checks run on the trimmed label, so a label of only spaces counts as empty.
  input.label = std::string(trim_unicode(input.label));
  if (input.label.empty()) return fail(user_error("Enter a field name."));
  // The limit is in code points, not bytes: 60 two-byte letters pass.
  if (count_scalars(input.label) > kMaxLabelChars)
    return fail(user_error("Field names can be at most 60 characters."));
  if (!is_field_kind(input.kind)) return fail(user_error("Unknown field type: " + input.kind));
  if (input.kind == "boolean") input.required = false;
  if (input.kind != "select") {
    // Every kind but select leaves with no options, even if some were sent.
    input.options.clear();
    return input;
  }
  std::vector<SelectOption> options;
  options.reserve(input.options.size());
  // Example: values " A ", "A" and "" give the single option "A" with the first one's colour; a
  // colour outside kOptionColors becomes kFallbackColor.
  for (SelectOption& option : input.options) {
    std::string value(trim_unicode(option.value));
    if (value.empty()) continue;
    // The first of equal values wins, with its colour; values compare byte for byte.
    if (std::ranges::any_of(options, [&](const SelectOption& o) { return o.value == value; }))
      continue;
    std::string color =
        is_option_color(option.color) ? std::move(option.color) : std::string(kFallbackColor);
    options.push_back({std::move(value), std::move(color)});
  }
  // A select needs at least one option left after trimming and de-duplication.
  if (options.empty()) return fail(user_error("Add at least one option for " + input.label + "."));
  input.options = std::move(options);
  return input;
}

std::string select_options_to_json(const std::vector<SelectOption>& options) {
  std::string out;
  append_option_list(out, options);
  return out;
}

void append_select_options_json(std::string& out, const std::vector<SelectOption>& options) {
  append_option_list(out, options);
}

Result<std::vector<SelectOption>> select_options_from_json(std::string_view text) {
  const Json value = TRY(parse_json_strict(text, kOptionList));
  return select_options_from_value(value);
}

Result<std::vector<SelectOption>> select_options_from_value(const Json& value) {
  if (!value.is_array()) return fail(type_error(value, "a sequence"));
  std::vector<SelectOption> options;
  options.reserve(value.size());
  for (const Json& element : value) options.push_back(TRY(option_from_value(element)));
  return options;
}

Result<FieldInput> field_input_from_value(const Json& value) {
  FieldInput input;
  if (value.is_object()) {
    bool has_label = false, has_kind = false;
    for (const auto& [name, member] : value.items()) {
      if (name == "label") {
        input.label = TRY(read_string(member));
        has_label = true;
      } else if (name == "kind") {
        input.kind = TRY(read_string(member));
        has_kind = true;
      } else if (name == "required") {
        input.required = TRY(read_bool(member));
      } else if (name == "showInList") {
        input.show_in_list = TRY(read_bool(member));
      } else if (name == "options") {
        input.options = TRY(select_options_from_value(member));
      }
    }
    if (!has_label) return fail(json_error("missing field `label`"));
    if (!has_kind) return fail(json_error("missing field `kind`"));
    return input;
  }
  // Positional form: [label, kind, required, showInList, options]. The first two are needed and
  // the rest keep their defaults when left out, so ["Name","text"] gives required and showInList
  // false.
  if (value.is_array()) {
    const std::size_t n = value.size();
    if (n > 0) input.label = TRY(read_string(value[0]));
    if (n > 1) input.kind = TRY(read_string(value[1]));
    // As with options, the first two elements are read before the length check, so their type
    // errors come first.
    if (n < 2) return fail(length_error(n, "struct FieldInput with 5 elements"));
    if (n > 2) input.required = TRY(read_bool(value[2]));
    if (n > 3) input.show_in_list = TRY(read_bool(value[3]));
    if (n > 4) input.options = TRY(select_options_from_value(value[4]));
    // Six or more elements fail only after the first five have been read, so an earlier type error
    // wins.
    if (n > 5) return fail(length_error(n, "fewer elements in array"));
    return input;
  }
  return fail(type_error(value, "struct FieldInput"));
}

Result<std::vector<FieldInput>> field_inputs_from_value(const Json& value) {
  if (!value.is_array()) return fail(type_error(value, "a sequence"));
  std::vector<FieldInput> inputs;
  inputs.reserve(value.size());
  for (const Json& element : value) inputs.push_back(TRY(field_input_from_value(element)));
  return inputs;
}

void field_to_json(const Field& field, std::string& out) {
  const auto flag = [](bool b) { return b ? "true" : "false"; };
  // A fixed member order, not sorted; id and position print as plain decimal integers.
  out += "{\"id\":";
  out += std::to_string(field.id);
  out += ",\"key\":";
  append_json_string(out, field.key);
  out += ",\"label\":";
  append_json_string(out, field.label);
  out += ",\"kind\":";
  append_json_string(out, field.kind);
  out += ",\"required\":";
  out += flag(field.required);
  out += ",\"showInList\":";
  out += flag(field.show_in_list);
  out += ",\"options\":";
  append_option_list(out, field.options);
  out += ",\"position\":";
  out += std::to_string(field.position);
  out += ",\"archived\":";
  out += flag(field.archived);
  out += '}';
}

namespace {

// The column order field_from_row reads by index, 0 for id through 7 for archived.
constexpr const char* kFieldColumns =
    "id, label, kind, required, show_in_list, options, position, archived";

std::string valid_text(std::string text) {
  // Only invalid text is rewritten; valid text is moved through without a copy.
  return is_valid_utf8(text) ? std::move(text) : to_valid_utf8(text);
}

}  // namespace

Result<Field> field_from_row(const Statement& row) {
  Field field;
  field.id = TRY(row.get_i64(0));
  // The key is not stored; it is derived from the id each time.
  field.key = field_column(field.id);
  field.label = valid_text(TRY(row.get_text(1)));
  field.kind = valid_text(TRY(row.get_text(2)));
  field.required = TRY(row.get_i64(3)) != 0;
  field.show_in_list = TRY(row.get_i64(4)) != 0;
  const std::string options = TRY(row.get_text(5));
  // An option list that fails to parse leaves the options empty instead of failing the row; its
  // error is dropped.
  if (auto parsed = select_options_from_json(options)) {
    field.options = std::move(*parsed);
    for (SelectOption& option : field.options) {
      option.value = valid_text(std::move(option.value));
      option.color = valid_text(std::move(option.color));
    }
  }
  field.position = TRY(row.get_i64(6));
  field.archived = TRY(row.get_i64(7)) != 0;
  return field;
}

Result<std::vector<Field>> load_fields(sqlite3* db, bool include_archived) {
  Statement stmt = TRY(
      Statement::prepare(db, std::string("SELECT ") + kFieldColumns +
                                 " FROM fields WHERE archived = 0 OR ?1 ORDER BY position, id"));
  TRY(stmt.bind_i64(1, include_archived ? 1 : 0));
  std::vector<Field> fields;
  while (TRY(stmt.step())) fields.push_back(TRY(field_from_row(stmt)));
  return fields;
}

Result<Field> load_field(sqlite3* db, std::int64_t id) {
  Statement stmt = TRY(Statement::prepare(
      db, std::string("SELECT ") + kFieldColumns + " FROM fields WHERE id = ?1"));
  TRY(stmt.bind_i64(1, id));
  if (!TRY(stmt.step())) return fail(user_error("That field no longer exists."));
  return field_from_row(stmt);
}

Result<std::int64_t> insert_field(sqlite3* db, FieldInput input, std::int64_t position) {
  // Normalising comes before any write, so a rejected field changes nothing.
  const FieldInput field = TRY(normalise_field_input(std::move(input)));
  Statement insert = TRY(Statement::prepare(
      db,
      "INSERT INTO fields (label, kind, required, show_in_list, options, position)\n"
      "         VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
  TRY(insert.bind_text(1, field.label));
  TRY(insert.bind_text(2, field.kind));
  TRY(insert.bind_i64(3, field.required ? 1 : 0));
  TRY(insert.bind_i64(4, field.show_in_list ? 1 : 0));
  TRY(insert.bind_text(5, select_options_to_json(field.options)));
  TRY(insert.bind_i64(6, position));
  TRY(insert.run());
  // The id of the row just inserted, which also names the new client column and its index.
  const std::int64_t id = sqlite3_last_insert_rowid(db);

  // The column name comes from the integer id alone, and the type from a fixed list.
  const std::string column = field_column(id);
  TRY(exec_batch(db, "ALTER TABLE clients ADD COLUMN " + column + " " +
                         std::string(column_type(field.kind)) + ";"));
  // Only date, datetime and select columns are indexed; IF NOT EXISTS skips the statement when an
  // index of that name exists.
  if (is_indexed_kind(field.kind))
    TRY(exec_batch(
        db, "CREATE INDEX IF NOT EXISTS " + field_index(id) + " ON clients (" + column + ");"));
  return id;
}

}  // namespace tov
