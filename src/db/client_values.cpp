/*
 * Checks a client's incoming field values and converts them to SQL values, one rule per field
 * kind. client_values_from_input walks the active fields in list order, looks up each field's key
 * in the JSON object and hands each present value to convert_value. convert_value branches on the
 * kind: booleans and numbers are read directly, and other kinds are first turned into trimmed text
 * by json_value_text. Dates go through is_valid_date, date-times through normalise_datetime, and
 * number strings through parse_decimal, which parses in the "C" locale. The first field that fails
 * ends the whole check with that field's message.
 */
#include "db/client_values.h"

#include <locale.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "lib/text.h"

namespace tov {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Two or four ASCII digits as a number, or -1. No sign is admitted: a date that sorts
// as text must have digits in every place.
int read_digits(std::string_view s) {
  int n = 0;
  for (char c : s) {
    if (!is_digit(c)) return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

int days_in_month(int year, int month) {
  switch (month) {
    case 2: {
      // Gregorian rule: 2024 and 2000 give 29, while 1900 and 2023 give 28.
      const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
      return leap ? 29 : 28;
    }
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    default:
      return 31;
  }
}

// strtod in the "C" locale, whatever the process locale says about the decimal point.
double strtod_c(const char* text, char** end) {
  // Made on the first call and reused by every later one, so the locale is built only once per
  // process.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return strtod_l(text, end, c_locale);
}

bool is_email(std::string_view text) {
  const std::size_t at = text.find('@');
  return at != std::string_view::npos && at != 0 &&
         text.find('.', at + 1) != std::string_view::npos;
}

std::string required_message(const Field& field) {
  return field.label + " is required.";
}

// One present value converted by its field's kind: the SQL value (NULL when the value
// counts as missing), or the field's message.
Result<SqlValue> convert_value(const Field& field, const Json& value, const std::string* held) {
  // A value that is present but empty or of the wrong type counts as missing. It is refused for a
  // required field; otherwise it becomes NULL, which clears the column.
  const auto missing = [&]() -> Result<SqlValue> {
    if (field.required) return fail(user_error(required_message(field)));
    return SqlValue{};
  };
  const FieldKind kind = field_kind(field.kind);

  if (kind == FieldKind::Boolean) {
    // A string "true" or the number 1 is not a boolean here, so it is treated as missing rather
    // than refused.
    if (!value.is_boolean()) return missing();
    return SqlValue{std::int64_t{value.get<bool>() ? 1 : 0}};
  }

  if (kind == FieldKind::Number) {
    std::optional<double> number;
    if (value.is_number()) {
      number = value.get<double>();
    } else if (value.is_string()) {
      std::string text(trim_unicode(value.get_ref<const std::string&>()));
      if (text.empty()) return missing();
      // The comma becomes a point, so "3,5" parses as 3.5. "1,000" becomes "1.000" and parses as
      // 1.
      std::ranges::replace(text, ',', '.');
      number = parse_decimal(text);
    } else {
      return missing();
    }
    // NaN would be bound as NULL and an infinity reads back as null: neither is a number
    // the user can see again, so both are refused like any other non-number.
    if (!number || !std::isfinite(*number))
      return fail(user_error(field.label + " must be a number."));
    return SqlValue{*number};
  }

  std::optional<std::string> text = json_value_text(value);
  if (!text) return missing();
  switch (kind) {
    case FieldKind::Email:
      if (!is_email(*text))
        return fail(user_error(field.label + " doesn't look like an email address."));
      break;
    case FieldKind::Select:
      if (std::ranges::none_of(field.options,
                               [&](const SelectOption& o) { return o.value == *text; }) &&
          !(held && *held == *text))
        return fail(user_error("\"" + *text + "\" isn't an option for " + field.label + "."));
      break;
    case FieldKind::Date:
      if (!is_valid_date(*text)) return fail(user_error(field.label + " must be a valid date."));
      break;
    case FieldKind::DateTime: {
      // "2024-03-05 14:30:15Z" is stored as "2024-03-05T14:30".
      std::optional<std::string> normalised = normalise_datetime(*text);
      if (!normalised) return fail(user_error(field.label + " must be a valid date and time."));
      return SqlValue{std::move(*normalised)};
    }
    default:
      break;
  }
  return SqlValue{std::move(*text)};
}

}  // namespace

std::optional<std::string> json_value_text(const Json& value) {
  if (value.is_string()) {
    std::string_view text = trim_unicode(value.get_ref<const std::string&>());
    if (text.empty()) return std::nullopt;
    return std::string(text);
  }
  if (value.is_number()) return to_compact(value);
  return std::nullopt;
}

bool is_valid_date(std::string_view text) {
  // The length and the two dashes are checked before any digits. "2023-02-29" gets past them but
  // fails on the day, because February 2023 has 28 days.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  const int year = read_digits(text.substr(0, 4));
  const int month = read_digits(text.substr(5, 2));
  const int day = read_digits(text.substr(8, 2));
  if (year < 0 || month < 1 || month > 12 || day < 1) return false;
  return day <= days_in_month(year, month);
}

std::optional<std::string> normalise_datetime(std::string_view text) {
  const std::size_t sep = text.find_first_of("T ");
  // The split is at the first T or blank, and the part before it must then be exactly a
  // 10-character date.
  if (sep == std::string_view::npos) return std::nullopt;
  const std::string_view date = text.substr(0, sep);
  const std::string_view time = text.substr(sep + 1);
  if (!is_valid_date(date)) return std::nullopt;
  // The time part needs at least HH:MM. "9:30" is too short, and "09:3x" fails because read_digits
  // returns -1.
  if (time.size() < 5 || time[2] != ':') return std::nullopt;
  const int hours = read_digits(time.substr(0, 2));
  const int minutes = read_digits(time.substr(3, 2));
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return std::nullopt;
  std::string out(date);
  out += 'T';
  out += time.substr(0, 5);
  return out;
}

std::optional<double> parse_decimal(std::string_view text) {
  // The grammar first, so strtod's extras (hex, inf, nan, leading blanks) never pass:
  // [+-] digits [. digits] | [+-] . digits, then an optional exponent.
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    return i - start;
  };
  // Traces: "-.5e3" and "5." pass, while ".", "1e" and " 1" fail. The last fails because the blank
  // leaves i short of the end.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;

  const std::string terminated(text);
  char* end = nullptr;
  const double value = strtod_c(terminated.c_str(), &end);
  // A text that fits the grammar can still overflow: "1e400" gives an infinity, which is refused
  // here.
  if (end != terminated.c_str() + terminated.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

Result<ClientValues> client_values_from_input(std::span<const Field> fields, const Json& values,
                                              bool is_new, const HeldValues& held) {
  ClientValues out;
  out.field_ids.reserve(fields.size());
  out.values.reserve(fields.size());
  for (const Field& field : fields) {
    // When values is not an object, every field counts as absent. A new client then fails on its
    // first required field; an update returns empty lists.
    const auto it = values.is_object() ? values.find(field.key) : values.end();
    if (it == values.end()) {
      if (is_new && field.required) return fail(user_error(required_message(field)));
      // For an update, a field absent from the input gets no entry, so its column stays as it was.
      continue;
    }
    const auto kept = held.find(field.id);
    // A NULL from convert_value is pushed too, so a field sent empty clears its column, unlike a
    // field left out.
    out.values.push_back(
        TRY(convert_value(field, *it, kept == held.end() ? nullptr : &kept->second)));
    out.field_ids.push_back(field.id);
  }
  return out;
}

}  // namespace tov
