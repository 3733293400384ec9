// The bounded JSON reader that every text from outside goes through, on any bytes: it
// answers a value nested at most kMaxJsonDepth deep or a Json error, never crashes (deep
// texts once overflowed the stack); a value it reads writes back as text that reads as
// the same value. The same bytes as a request (the text of its id), as a call whose
// "rows" are streamed, as a stored record, and as a line of each log.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/log_commands.h"
#include "fuzz_check.h"
#include "lib/json.h"
#include "workspace/login_history.h"

namespace {

using tov::Json;

// Depth of a value already built (only shallow values get here), without recursing.
std::size_t depth_of(const Json& root) {
  std::size_t deepest = 0;
  std::vector<std::pair<const Json*, std::size_t>> todo = {{&root, 0}};
  while (!todo.empty()) {
    auto [v, d] = todo.back();
    todo.pop_back();
    if (!v->is_structured()) continue;
    deepest = std::max(deepest, d + 1);
    for (const Json& child : *v) todo.emplace_back(&child, d + 1);
  }
  return deepest;
}

constexpr tov::JsonRecord::Member kMembers[] = {{"at"}, {"event"}};
constexpr tov::JsonRecord kEntry{.members = kMembers};
constexpr tov::JsonRecord kEntries{.elements = &kEntry};

// The elements an import-like call's "rows" member streams, gathered back into an array.
struct Gathered final : tov::ElementSink {
  Json elements;
  void begin() override { elements = Json::array(); }
  void element(Json& value) override { elements.push_back(std::move(value)); }
};

void check_line(const std::optional<Json>& entry, std::optional<Json> (*read)(std::string_view)) {
  if (!entry) return;
  const std::optional<Json> again = read(tov::to_compact(*entry));
  FUZZ_CHECK(again && *again == *entry);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tov::Result<Json> value = tov::parse_json(text);
  if (value) {
    FUZZ_CHECK(depth_of(*value) <= tov::kMaxJsonDepth);
    tov::Result<Json> again = tov::parse_json(tov::to_compact(*value));
    FUZZ_CHECK_MSG(again.has_value(), again ? "" : again.error().text);
    FUZZ_CHECK(*again == *value);
  } else {
    FUZZ_CHECK(value.error().kind == tov::AppError::Kind::Json);
  }
  // The id's text reads back as the value the request holds.
  const std::optional<std::string> id = tov::read_member_text(text, "id");
  if (id) {
    tov::Result<Json> id_value = tov::parse_json(*id);
    FUZZ_CHECK(id_value && id_value->is_primitive());
  }
  if (value && value->is_object() && value->contains("id") && (*value)["id"].is_primitive())
    FUZZ_CHECK(id && *tov::parse_json(*id) == (*value)["id"]);

  tov::Result<Json> strict = tov::parse_json_strict(text, kEntries);
  FUZZ_CHECK(!strict || value);  // the strict reader reads no more than the plain one

  // Streaming one member's elements reads the same as reading the object whole.
  Gathered gathered;
  auto streamed = tov::parse_json_object(text, "rows", gathered);
  const auto whole = tov::parse_json_object(text);
  FUZZ_CHECK(streamed.has_value() == whole.has_value());
  if (streamed) {
    if (auto rows = streamed->find("rows"); rows != streamed->end() && rows->is_array()) {
      FUZZ_CHECK(rows->empty());
      *rows = std::move(gathered.elements);
    }
    FUZZ_CHECK(*streamed == *whole);
  } else {
    FUZZ_CHECK(streamed.error() == whole.error());
  }

  check_line(tov::read_login_event(text), tov::read_login_event);
  check_line(tov::read_error_entry(text), tov::read_error_entry);
  return 0;
}
