// Field definitions: what a client record holds, one `clients` column per field.
//
// A field's id, key ("f" and the id) and kind never change once it is created; its
// client column lives as long as the database, archived or not, so archiving hides a
// field's values without losing them. Every database function here runs on the open
// session's connection with the session mutex held by the caller, and opens no
// transaction of its own: commands that need several statements to hold together
// enclose them in theirs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql.h"
#include "lib/app_error.h"
#include "lib/json.h"

namespace tov {

// The kinds a field can have; a stored kind outside this list behaves as Text.
enum class FieldKind { Text, LongText, Phone, Email, Number, Date, DateTime, Boolean, Select };

inline constexpr std::string_view kFieldKinds[] = {"text", "longtext", "phone",   "email", "number",
                                                   "date", "datetime", "boolean", "select"};
inline constexpr std::string_view kOptionColors[] = {"gray", "blue",   "green", "amber",
                                                     "red",  "purple", "teal",  "pink"};
inline constexpr std::string_view kFallbackColor = "gray";

// Kind words match exactly: case counts and nothing is trimmed.
bool is_field_kind(std::string_view kind);
// The kind of a stored kind word; a word that is no kind reads as Text.
FieldKind field_kind(std::string_view kind);
bool is_date_kind(std::string_view kind);
// The SQL type of the client column a field of `kind` adds.
std::string_view column_type(std::string_view kind);
// Whether the client column of `kind` gets an index (dates sort and select filters).
bool is_indexed_kind(std::string_view kind);

struct SelectOption {
  std::string value;
  std::string color;
};

struct Field {
  std::int64_t id = 0;
  std::string key;  // "f" and the id: the client column and the client member name
  std::string label;
  std::string kind;
  bool required = false;
  bool show_in_list = true;
  std::vector<SelectOption> options;
  std::int64_t position = 0;
  bool archived = false;
};

// The editable part of a field, as the page sends it.
struct FieldInput {
  std::string label;
  std::string kind;
  bool required = false;
  bool show_in_list = false;
  std::vector<SelectOption> options;
};

// Trims the label and option values, checks label and kind, drops what the kind can't
// have (required of a yes/no field, options of anything but a drop-down), de-duplicates
// options and maps unknown colours to gray. Fails with the user's message.
Result<FieldInput> normalise_field_input(FieldInput input);

// The stored form of an option list: [{"value":..,"color":..},..], compact.
std::string select_options_to_json(const std::vector<SelectOption>& options);
void append_select_options_json(std::string& out, const std::vector<SelectOption>& options);
// Reads a stored option list; a member given twice is refused. Json errors.
Result<std::vector<SelectOption>> select_options_from_json(std::string_view text);

// Appends the field's compact JSON object to `out`.
void field_to_json(const Field& field, std::string& out);

// The record readers of command arguments (object or array form). Their Json errors
// carry the reader's text, which the command wraps in its argument error.
Result<FieldInput> field_input_from_value(const Json& value);
Result<std::vector<FieldInput>> field_inputs_from_value(const Json& value);
Result<std::vector<SelectOption>> select_options_from_value(const Json& value);

// --- Field rows -------------------------------------------------------------------------

// The fields in list order (position, then id); archived ones only when asked for.
Result<std::vector<Field>> load_fields(sqlite3* db, bool include_archived);
// One field, or "That field no longer exists.".
Result<Field> load_field(sqlite3* db, std::int64_t id);
// A row of the field query. Text that is not valid UTF-8 is decoded with U+FFFD; an
// options column that doesn't read as an option list gives no options.
Result<Field> field_from_row(const Statement& row);

// Normalises `input`, stores the field at `position` and adds its client column (and,
// for dates and drop-downs, the column's index). Runs inside the caller's transaction,
// which undoes the row and the column together when a later step fails.
Result<std::int64_t> insert_field(sqlite3* db, FieldInput input, std::int64_t position);

}  // namespace tov
