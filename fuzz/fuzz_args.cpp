// The argument readers on any JSON text: every reader on every key answers a value
// exactly when the member is of its kind, otherwise the argument error, and never throws.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "lib/args.h"
#include "lib/json.h"

namespace {

using tov::Json;

constexpr std::string_view kKeys[] = {"id", "ids", "values", "auto", "minutes", "at", "x"};

// What a key holds, found without the readers: absent, null, or the value.
const Json* lookup(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool fits_i64(const Json& v) {
  if (v.is_number_unsigned())
    return v.get<std::uint64_t>() <=
           static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return v.is_number_integer();
}

template <class R>
void check_error(const R& result, std::string_view key) {
  if (result) return;
  const std::string prefix = "invalid args `" + std::string(key) + "` for command `fuzz`: ";
  FUZZ_CHECK(result.error().kind == tov::AppError::Kind::Msg);
  FUZZ_CHECK(result.error().text.starts_with(prefix));
  FUZZ_CHECK(result.error().text.size() > prefix.size());
}

void read_key(tov::Args& args, const Json& object, std::string_view key) {
  const Json* v = lookup(object, key);
  const bool absent = !v || v->is_null();

  auto text = args.text(key);
  check_error(text, key);
  FUZZ_CHECK(text.has_value() == (v && v->is_string()));
  if (text) FUZZ_CHECK(*text == v->get<std::string>());

  auto opt_text = args.opt_text(key);
  check_error(opt_text, key);
  FUZZ_CHECK(opt_text.has_value() == (absent || v->is_string()));
  if (opt_text) FUZZ_CHECK(opt_text->has_value() == !absent);

  auto i64 = args.i64(key);
  check_error(i64, key);
  FUZZ_CHECK(i64.has_value() == (v && fits_i64(*v)));
  if (i64) FUZZ_CHECK(tov::json_to_i64(*v) == *i64);

  auto opt_i64 = args.opt_i64(key);
  check_error(opt_i64, key);
  FUZZ_CHECK(opt_i64.has_value() == (absent || fits_i64(*v)));

  auto u32 = args.u32(key);
  check_error(u32, key);
  FUZZ_CHECK(u32.has_value() == (v && fits_i64(*v) && *tov::json_to_i64(*v) >= 0 &&
                                 *tov::json_to_i64(*v) <= 4294967295));

  auto boolean = args.boolean(key);
  check_error(boolean, key);
  FUZZ_CHECK(boolean.has_value() == (v && v->is_boolean()));

  auto opt_bool = args.opt_bool(key);
  check_error(opt_bool, key);
  FUZZ_CHECK(opt_bool.has_value() == (absent || v->is_boolean()));
  if (opt_bool && absent) FUZZ_CHECK(!*opt_bool);

  auto ids = args.ids(key);
  check_error(ids, key);
  if (ids) {
    FUZZ_CHECK(v->is_array() && ids->size() == v->size());
    for (std::size_t i = 0; i < ids->size(); ++i)
      FUZZ_CHECK(tov::json_to_i64((*v)[i]) == (*ids)[i]);
  } else {
    FUZZ_CHECK(!v || !v->is_array() || v->size() > 0);
  }

  auto object_arg = args.object(key);
  check_error(object_arg, key);
  FUZZ_CHECK(object_arg.has_value() == (v && v->is_object()));

  auto any = args.value(key, "anything");
  check_error(any, key);
  FUZZ_CHECK(any.has_value() == !absent);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Read as the pipe and the window read a request's arguments.
  Json object = tov::parse_json(text).value_or(Json(Json::value_t::discarded));
  if (object.is_discarded()) return -1;

  tov::Args args("fuzz", object);
  for (std::string_view key : kKeys) read_key(args, object, key);

  // What every command answers with: compact text that reads back as the same value
  // (numbers aside: the writer has no form for an infinity).
  const std::string compact = tov::to_compact(object);
  Json again = Json::parse(compact, nullptr, /*allow_exceptions=*/false);
  FUZZ_CHECK(!again.is_discarded());

  // The scrub of a secret leaves an empty string in its place (its bytes zeroed first).
  for (std::string_view key : kKeys) {
    const Json* v = lookup(object, key);
    if (!v || !v->is_string()) continue;
    args.scrub(key);
    FUZZ_CHECK(lookup(object, key)->is_string());
    FUZZ_CHECK(lookup(object, key)->get_ref<const std::string&>().empty());
  }
  return 0;
}
