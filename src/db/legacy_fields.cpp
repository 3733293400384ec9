#include "db/legacy_fields.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <locale.h>
#include <wctype.h>
#include "db/meta.h"
#include "db/sql.h"
#include "lib/args.h"
#include "lib/json.h"

#include "lib/text.h"

namespace tov {
namespace {

struct LegacyField {
  std::int64_t id = 0;
  std::string label;
  std::string kind;
  bool show_on_calendar = false;
  std::optional<std::int64_t> source;

  bool is_date() const { return kind == "date" || kind == "datetime"; }
};

// The `source` member of an `auto_fill` text. Anything unexpected (not JSON, not an
// object, a member named twice, a source that is no 64-bit integer) means no source.
std::optional<std::int64_t> auto_fill_source(const std::optional<std::string>& auto_fill) {
  if (!auto_fill) return {};
  Result<Json> parsed = parse_json_strict(*auto_fill);
  if (!parsed || !parsed->is_object()) return {};
  auto it = parsed->find("source");
  if (it == parsed->end()) return {};
  return json_to_i64(*it);
}

// Lowercase mapping of a label (full mapping: U+0130 becomes i and U+0307).
std::string label_lowercase(std::string_view label) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  const std::string text = to_valid_utf8(label);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    char32_t cp = b(i);
    std::size_t n = 1;
    if (cp >= 0xF0)
      n = 4, cp &= 0x07;
    else if (cp >= 0xE0)
      n = 3, cp &= 0x0F;
    else if (cp >= 0xC0)
      n = 2, cp &= 0x1F;
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (b(i + k) & 0x3F);
    i += n;
    if (cp == 0x130) {
      out += "i\xCC\x87";
      continue;
    }
    cp = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8));
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

bool label_names_last_visit(std::string_view label) {
  static constexpr std::array<std::string_view, 4> kFirst = {"last", "previous", "pēdēj",
                                                             "iepriekš"};
  static constexpr std::array<std::string_view, 2> kSecond = {"visit", "vizīt"};
  const std::string lower = label_lowercase(label);
  auto contains_any = [&](const auto& words) {
    for (std::string_view w : words)
      if (lower.find(w) != std::string::npos) return true;
    return false;
  };
  return contains_any(kFirst) && contains_any(kSecond);
}

Result<std::vector<LegacyField>> read_fields(sqlite3* db) {
  Statement s = TRY(Statement::prepare(
      db, "SELECT id, label, kind, show_on_calendar, auto_fill FROM fields ORDER BY position, id"));
  std::vector<LegacyField> fields;
  while (TRY(s.step())) {
    LegacyField f;
    f.id = TRY(s.get_i64(0));
    f.label = TRY(s.get_text(1));
    f.kind = TRY(s.get_text(2));
    f.show_on_calendar = TRY(s.get_i64(3)) != 0;
    f.source = auto_fill_source(TRY(s.get_opt_text(4)));
    fields.push_back(std::move(f));
  }
  return fields;
}

const LegacyField* find_calendar_field(const std::vector<LegacyField>& fields) {
  const LegacyField* first = nullptr;
  for (const LegacyField& f : fields) {
    if (!f.is_date() || !f.show_on_calendar) continue;
    if (f.source) return &f;
    if (!first) first = &f;
  }
  return first;
}

const LegacyField* find_last_visit_field(const std::vector<LegacyField>& fields,
                                         const LegacyField* calendar) {
  if (calendar && calendar->source) {
    for (const LegacyField& f : fields)
      if (f.is_date() && f.id == *calendar->source) return &f;
  }
  for (const LegacyField& f : fields)
    if (f.is_date() && &f != calendar && label_names_last_visit(f.label)) return &f;
  return nullptr;
}

Status remove_field(sqlite3* db, const LegacyField& field) {
  // A field row can outlive its column (a hand-repaired file, an interrupted older
  // version). Failing the drop would fail every later open and lock the user out, so
  // such a row is only deleted.
  const std::string column = field_column(field.id);
  if (TRY(column_exists(db, "clients", column))) {
    TRY(exec_batch(db, "DROP INDEX IF EXISTS " + field_index(field.id) +
                           "; ALTER TABLE clients DROP COLUMN " + column + ";"));
  }
  Statement del = TRY(Statement::prepare(db, "DELETE FROM fields WHERE id = ?1"));
  TRY(del.bind_i64(1, field.id));
  return del.run();
}

}  // namespace

Status remove_visit_fields(sqlite3* db) {
  const std::vector<LegacyField> fields = TRY(read_fields(db));
  const LegacyField* calendar = find_calendar_field(fields);
  const LegacyField* last_visit = find_last_visit_field(fields, calendar);
  if (calendar) TRY(remove_field(db, *calendar));
  // A calendar field naming itself as its source is chosen twice: it goes once.
  if (last_visit && last_visit != calendar) TRY(remove_field(db, *last_visit));
  return exec_batch(db, "UPDATE fields SET show_on_calendar = 0, auto_fill = NULL");
}

}  // namespace tov
