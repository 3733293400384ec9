#include "db/legacy_fields.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/meta.h"
#include "db/sql.h"
#include "lib/args.h"
#include "lib/json.h"
#include "lib/lowercase.h"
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

constexpr JsonRecord::Member kAutoFillMembers[] = {{"source"}};
constexpr JsonRecord kAutoFill{.members = kAutoFillMembers};

// The `source` member of an `auto_fill` text. Anything unexpected (not JSON, not an
// object, a member named twice, a source that is no 64-bit integer) means no source.
std::optional<std::int64_t> auto_fill_source(const std::optional<std::string>& auto_fill) {
  if (!auto_fill) return {};
  Result<Json> parsed = parse_json_strict(*auto_fill, kAutoFill);
  if (!parsed || !parsed->is_object()) return {};
  auto it = parsed->find("source");
  if (it == parsed->end()) return {};
  return json_to_i64(*it);
}

bool label_names_last_visit(std::string_view label) {
  static constexpr std::array<std::string_view, 4> kFirst = {"last", "previous", "pēdēj",
                                                             "iepriekš"};
  static constexpr std::array<std::string_view, 2> kSecond = {"visit", "vizīt"};
  // Labels read from the file may hold invalid UTF-8; the mapping needs valid text.
  const std::string lower = unicode_lowercase(to_valid_utf8(label));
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
