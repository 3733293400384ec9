#include "lib/json.h"

#include "lib/text.h"

namespace tov {

std::string to_compact(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

void append_json_string(std::string& out, std::string_view text) {
  // Invalid UTF-8 is rare: leave its replacement to the writer so both agree byte for
  // byte. Valid text is escaped here without building a JSON value (long lists).
  if (!is_valid_utf8(text)) {
    out += to_compact(Json(std::string(text)));
    return;
  }
  static constexpr std::string_view kShort = "\"\"\\\\\bb\ff\nn\rr\tt";  // byte, escape letter
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, run, i - run);
    run = i + 1;
    out += '\\';
    const std::size_t k = kShort.find(static_cast<char>(c));
    if (k != std::string_view::npos && k % 2 == 0) {
      out += kShort[k + 1];
    } else {
      out += "u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  out.append(text, run);
  out += '"';
}

const char* json_type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::string:
      return "string";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer";
    case Json::value_t::number_float:
      return "floating point number";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace tov

#include <set>
#include <vector>

namespace tov {

Result<Json> parse_json_strict(std::string_view text) {
  std::vector<std::set<std::string>> seen;
  std::string duplicate;
  auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        seen.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        seen.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!seen.back().insert(parsed.get<std::string>()).second && duplicate.empty())
          duplicate = parsed.get<std::string>();
        break;
      default:
        break;
    }
    return true;
  };
  Json value = Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  if (value.is_discarded()) return fail(json_error("invalid JSON"));
  if (!duplicate.empty()) return fail(json_error("duplicate field `" + duplicate + "`"));
  return value;
}

}  // namespace tov
