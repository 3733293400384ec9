// Client values: the check and conversion of what the page (or the import) sends for a
// client's fields, one rule per field kind. Pure functions; nothing here touches the
// database.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/fields.h"
#include "db/sql.h"
#include "lib/app_error.h"
#include "lib/json.h"

namespace tov {

// Two lists of equal length, in field order: the fields whose columns are written and
// the value for each. Columns are named by field id only (field_column), so no text
// from the input ever reaches SQL. A field left out of the input has no entry, so an
// update keeps its column as it was.
struct ClientValues {
  std::vector<std::int64_t> field_ids;
  std::vector<SqlValue> values;
};

// What a client holds now in its select fields, by field id: an update may keep a value
// that has since been removed from the field's options.
using HeldValues = std::map<std::int64_t, std::string>;

// Checks and converts `values` (a JSON object from field key to value) against the
// active `fields` in their list order. Only the fields' keys are looked up: other
// members of `values` are ignored and never reach SQL. `is_new`: a new client (also
// every imported row), for which a required field must be present. The first failing
// field's message (a Msg) ends the check. A select value that is no option passes only
// when it equals the client's `held` value of that field.
Result<ClientValues> client_values_from_input(std::span<const Field> fields, const Json& values,
                                              bool is_new, const HeldValues& held = {});

// The text of one JSON value: a string trimmed (empty gives none), a number as the JSON
// writer prints it; every other value gives none.
std::optional<std::string> json_value_text(const Json& value);

// YYYY-MM-DD with ASCII digits only and a real calendar day (years 0000 to 9999).
// Nothing is trimmed.
bool is_valid_date(std::string_view text);

// A date, then T or a blank, then HH:MM (ASCII digits, 00:00 to 23:59); whatever follows
// the minutes (seconds, fractions, a zone) is dropped. Gives "YYYY-MM-DDTHH:MM".
std::optional<std::string> normalise_datetime(std::string_view text);

// A decimal number text with a point (the page's commas are turned into points by the
// caller); nullopt for anything else, non-finite results included.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace tov
