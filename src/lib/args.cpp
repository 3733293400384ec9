/*
 * Turns a command's JSON arguments into typed values, each reader following one path: look up the
 * key, refuse missing or null where the kind requires a value, check the JSON kind, then convert.
 * Every error passes through invalid, so all share the prefix naming key and command, while
 * describe_mismatch words the reason from the value's kind. json_to_i64 is the single integer gate
 * for i64, opt_i64, u32 and ids. Args keeps a reference to the object, which must outlive it;
 * scrub writes through that reference.
 */
#include "lib/args.h"

#include <limits>

#include "lib/secret.h"

namespace tov {

std::optional<std::int64_t> json_to_i64(const Json& v) {
  // Non-negative integers may arrive as unsigned; one above the int64 maximum, such as
  // 9223372036854775808, gives none rather than wrapping.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return {};
    return static_cast<std::int64_t>(u);
  }
  // What remains is a signed integer; floats such as 3.0, strings and other kinds give none.
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return {};
}

std::string describe_mismatch(const Json& v, std::string_view expected) {
  std::string what;
  // An integer against an integer kind is a bad value, not a bad type: u32 given -1 gives "invalid
  // value: integer `-1`, expected u32", while a string expected and 5 given gives "invalid type:
  // integer `5`, expected a string".
  const bool integer_kind = expected == "i64" || expected == "u32" || expected == "u64";
  if (v.is_number_integer() || v.is_number_unsigned()) {
    what = std::string(integer_kind ? "invalid value" : "invalid type") + ": integer `" + v.dump() +
           "`";
  } else if (v.is_number_float()) {
    what = "invalid type: floating point `" + v.dump() + "`";
  } else if (v.is_boolean()) {
    what = std::string("invalid type: boolean `") + (v.get<bool>() ? "true" : "false") + "`";
  } else {
    what = std::string("invalid type: ") + json_type_name(v);
  }
  return what + ", expected " + std::string(expected);
}

const Json* Args::find(std::string_view key) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

AppError Args::invalid(std::string_view key, std::string_view reason) const {
  return user_error("invalid args `" + std::string(key) + "` for command `" +
                    std::string(command_) + "`: " + std::string(reason));
}

AppError Args::missing(std::string_view key) const {
  // The key appears twice, once in the prefix from invalid and once in this reason.
  return invalid(key,
                 "command " + std::string(command_) + " missing required key " + std::string(key));
}

AppError Args::mismatch(std::string_view key, const Json& v, std::string_view expected) const {
  return invalid(key, describe_mismatch(v, expected));
}

Result<const Json*> Args::value(std::string_view key, std::string_view expected) const {
  const Json* v = find(key);
  if (!v) return fail(missing(key));
  // A present null counts as a wrong kind, not as a missing key.
  if (v->is_null()) return fail(mismatch(key, *v, expected));
  return v;
}

Result<std::string> Args::text(std::string_view key) const {
  const Json* v = TRY(value(key, "a string"));
  if (!v->is_string()) return fail(mismatch(key, *v, "a string"));
  return v->get<std::string>();
}

Result<std::optional<std::string>> Args::opt_text(std::string_view key) const {
  const Json* v = find(key);
  // Absent and null both read as none here, but a value of another kind is still an error.
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return fail(mismatch(key, *v, "a string"));
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::int64_t> Args::i64(std::string_view key) const {
  const Json* v = TRY(value(key, "i64"));
  auto n = json_to_i64(*v);
  if (!n) return fail(mismatch(key, *v, "i64"));
  return *n;
}

Result<std::optional<std::int64_t>> Args::opt_i64(std::string_view key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::optional<std::int64_t>{};
  auto n = json_to_i64(*v);
  if (!n) return fail(mismatch(key, *v, "i64"));
  return std::optional<std::int64_t>(*n);
}

Result<bool> Args::boolean(std::string_view key) const {
  const Json* v = TRY(value(key, "a boolean"));
  if (!v->is_boolean()) return fail(mismatch(key, *v, "a boolean"));
  return v->get<bool>();
}

Result<bool> Args::opt_bool(std::string_view key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return false;
  if (!v->is_boolean()) return fail(mismatch(key, *v, "a boolean"));
  return v->get<bool>();
}

Result<std::uint32_t> Args::u32(std::string_view key) const {
  const Json* v = TRY(value(key, "u32"));
  auto n = json_to_i64(*v);
  // Going through json_to_i64 first also refuses values beyond int64; what passes lies in
  // 0..4294967295.
  if (!n || *n < 0 || *n > std::numeric_limits<std::uint32_t>::max())
    return fail(mismatch(key, *v, "u32"));
  return static_cast<std::uint32_t>(*n);
}

Result<std::vector<std::int64_t>> Args::ids(std::string_view key) const {
  const Json* v = TRY(value(key, "a sequence"));
  if (!v->is_array()) return fail(mismatch(key, *v, "a sequence"));
  std::vector<std::int64_t> out;
  out.reserve(v->size());
  for (const Json& item : *v) {
    auto n = json_to_i64(item);
    // The error names the array's key but describes the offending element, not the whole array.
    if (!n) return fail(mismatch(key, item, "i64"));
    out.push_back(*n);
  }
  return out;
}

Result<const Json*> Args::object(std::string_view key) const {
  const Json* v = TRY(value(key, "a map"));
  if (!v->is_object()) return fail(mismatch(key, *v, "a map"));
  return v;
}

void Args::scrub(std::string_view key) const {
  if (!object_.is_object()) return;
  auto it = object_.find(key);
  // Only a string value is erased; other kinds and absent keys are left as they are.
  if (it != object_.end() && it->is_string()) secure_zero(it->get_ref<std::string&>());
}

}  // namespace tov
