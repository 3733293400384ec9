// Schema migration of older workspace files, built at test time, and the removal of the
// legacy visit fields.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/meta.h"
#include "db/sql.h"
#include "support/workspace.h"

namespace tov {
namespace {

using test::TestWorkspace;

// The layout before visits had their own planned flag and before `auto_fill` existed.
constexpr const char* kOldLayout = R"sql(
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE fields (id INTEGER PRIMARY KEY AUTOINCREMENT, label TEXT NOT NULL,
  kind TEXT NOT NULL, required INTEGER NOT NULL DEFAULT 0,
  show_in_list INTEGER NOT NULL DEFAULT 1, show_on_calendar INTEGER NOT NULL DEFAULT 0,
  options TEXT NOT NULL DEFAULT '[]', position INTEGER NOT NULL DEFAULT 0,
  archived INTEGER NOT NULL DEFAULT 0);
CREATE TABLE clients (id INTEGER PRIMARY KEY AUTOINCREMENT, created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL, f1 TEXT);
INSERT INTO fields (id, label, kind) VALUES (1, 'Name', 'text');
INSERT INTO clients (id, created_at, updated_at, f1) VALUES (1, 'c', 'u', 'Ann');
CREATE TABLE visits (id INTEGER PRIMARY KEY AUTOINCREMENT,
  client_id INTEGER NOT NULL REFERENCES clients(id) ON DELETE CASCADE,
  visited_at TEXT NOT NULL, comment TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE INDEX visits_by_client ON visits (client_id, visited_at);
INSERT INTO visits (client_id, visited_at, comment, created_at, updated_at)
  VALUES (1, '2024-03-05', 'first', 'c', 'u'), (1, '2024-04-01T10:00', NULL, 'c', 'u');
)sql";

// The old layout's visited_at comes back as at, still third, and planned is appended last with 0
// for both existing rows. The visits_by_client index now covers at, fields gains auto_fill, and
// the client's f1 value survives the change.
TEST(SchemaMigration, OldVisitsLayoutGainsAtPlannedAndBothIndexes) {
  // Building the workspace from SQL opens it as well, unless open is false, so the migration has
  // already run by the first check.
  TestWorkspace ws(kOldLayout);
  EXPECT_EQ(ws.scalar("SELECT group_concat(name, ',') FROM pragma_table_info('visits')"),
            "id,client_id,at,comment,created_at,updated_at,planned");
  // Both old values keep their text exactly, whether date only or date and time, so the move to at
  // copies values without converting them.
  EXPECT_EQ(ws.scalar("SELECT group_concat(at || ':' || planned, ',') FROM visits ORDER BY id"),
            "2024-03-05:0,2024-04-01T10:00:0");
  EXPECT_EQ(ws.scalar("SELECT group_concat(name, ',') FROM pragma_index_info('visits_by_client')"),
            "client_id,at");
  EXPECT_EQ(ws.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'visits_one_planned'"), "1");
  EXPECT_EQ(ws.scalar("SELECT count(*) FROM pragma_table_info('fields') WHERE name = 'auto_fill'"),
            "1");
  EXPECT_EQ(ws.scalar("SELECT f1 FROM clients"), "Ann");
  // Reopening finds everything done and changes nothing.
  const std::string schema = ws.scalar("SELECT group_concat(sql, ';') FROM sqlite_master");
  // Comparing the full CREATE text of every schema object before and after a second open shows
  // that no step ran twice and no index was rebuilt in another form.
  ws.reopen();
  EXPECT_EQ(ws.scalar("SELECT group_concat(sql, ';') FROM sqlite_master"), schema);
}

// The fixture already has at and planned but neither index. The open must still create
// visits_by_client and visits_one_planned rather than treat a present visits table as finished.
TEST(SchemaMigration, InterruptedFirstOpenGetsItsVisitIndexes) {
  // A first open that stopped after creating `visits` but before its index.
  TestWorkspace ws(R"sql(
CREATE TABLE clients (id INTEGER PRIMARY KEY AUTOINCREMENT, created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL);
CREATE TABLE visits (id INTEGER PRIMARY KEY AUTOINCREMENT,
  client_id INTEGER NOT NULL REFERENCES clients(id) ON DELETE CASCADE, at TEXT NOT NULL,
  planned INTEGER NOT NULL DEFAULT 0, comment TEXT, created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL);
)sql");
  EXPECT_EQ(ws.scalar("SELECT group_concat(name, ',') FROM pragma_index_info('visits_by_client')"),
            "client_id,at");
  EXPECT_EQ(ws.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'visits_one_planned'"), "1");
}

// The added planned column with both visits set to 1 makes two planned visits for client 1. The
// unique planned-visit index then cannot be built, so the open stops partway through the steps.
TEST(SchemaMigration, FailedStepKeepsTheStepsBeforeItAndTheNextOpenGoesOn) {
  // Two planned visits of one client (a half-migrated file) make the planned-visit index's
  // step fail. (A table squatting on the index's name would be refused before any step: it
  // is not the schema's own.)
  TestWorkspace ws(std::string(kOldLayout) +
                       "ALTER TABLE visits ADD COLUMN planned INTEGER NOT NULL DEFAULT 0;"
                       "UPDATE visits SET planned = 1;",
                   /*open=*/false);
  // try_reopen hands back the Status, so the failure can be checked instead of ending the test.
  Status opened = ws.try_reopen();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, AppError::Kind::Db);
  // The text is SQLite's own constraint message and names the column that clashed.
  EXPECT_EQ(opened.error().text, "UNIQUE constraint failed: visits.client_id");
  // A failed open installs no session.
  EXPECT_FALSE(ws.state().session);
  {
    // A raw connection skips the migration, so it sees the file exactly as the failed open left
    // it.
    Database raw = ws.raw_connection();
    Statement s = *Statement::prepare(
        raw.get(),
        "SELECT (SELECT count(*) FROM pragma_table_info('fields') WHERE name = 'auto_fill'),"
        " (SELECT group_concat(name, ',') FROM pragma_table_info('visits')),"
        " (SELECT count(*) FROM meta)");
    ASSERT_TRUE(*s.step());
    // auto_fill is present, so the steps before the failing one were committed and not rolled back
    // with it.
    EXPECT_EQ(s.column_i64(0), 1);
    EXPECT_EQ(s.column_text(1), "id,client_id,at,comment,created_at,updated_at,planned");
    // meta is still empty, so the legacy visit-field step, which writes its marker there, did not
    // run after the failure.
    EXPECT_EQ(s.column_i64(2), 0) << "the legacy step ran after a failed step";
    s = Statement();  // finalised first: a statement still running blocks the drop
    // Clearing the second visit's planned flag leaves one planned visit per client, so the index
    // can now be built.
    ASSERT_TRUE(exec_batch(raw.get(), "UPDATE visits SET planned = 0 WHERE id = 2"));
  }
  // This open starts at the step that failed and completes it. The legacy step then runs and
  // writes visit_fields_removed.
  ws.reopen();
  EXPECT_EQ(ws.scalar("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = "
                      "'visits_one_planned'"),
            "1");
  EXPECT_EQ(ws.scalar("SELECT value FROM meta WHERE key = 'visit_fields_removed'"), "1");
  // Both visits survive the failed open and the retry.
  EXPECT_EQ(ws.scalar("SELECT group_concat(at, ',') FROM visits"), "2024-03-05,2024-04-01T10:00");
}

// SQLite treats column names without regard to case, but column_exists compares the stored name
// exactly: "Planned" does not match the planned column.
TEST(SchemaMigration, ColumnExistsMatchesCaseExactly) {
  TestWorkspace ws;
  EXPECT_TRUE(*column_exists(ws.db(), "visits", "planned"));
  EXPECT_FALSE(*column_exists(ws.db(), "visits", "Planned"));
  EXPECT_FALSE(*column_exists(ws.db(), "fields", "nope"));
}

TEST(SchemaMigration, SetupCompleteOnlyForTheOneCharacterOne) {
  TestWorkspace ws;
  // A new workspace has no setup_complete row, which reads as not complete.
  EXPECT_FALSE(*is_setup_complete(ws.db()));
  struct Case {
    const char* stored;
    bool complete;
  };
  // Only the exact one-character text "1" counts. "true", a leading space, a leading zero and the
  // empty string all read as not complete.
  for (const Case& c : {Case{"1", true}, Case{"true", false}, Case{" 1", false}, Case{"01", false},
                        Case{"", false}}) {
    // Each case overwrites the same key, so the cases do not depend on one another.
    ASSERT_TRUE(meta_set(ws.db(), "setup_complete", c.stored));
    EXPECT_EQ(*is_setup_complete(ws.db()), c.complete) << '"' << c.stored << '"';
  }
  ws.exec("UPDATE meta SET value = 1 WHERE key = 'setup_complete'");  // stored as TEXT by affinity
  // The integer 1 is stored as the text "1" by the column's TEXT affinity, so it reads the same as
  // the string case.
  EXPECT_TRUE(*is_setup_complete(ws.db()));
}

// --- The legacy visit fields ---

struct LegacyFieldRow {
  int id;
  const char* label;
  const char* kind;
  // calendar becomes the row's show_on_calendar flag.
  bool calendar = false;
  const char* auto_fill = nullptr;  // SQL NULL when absent
  // archived becomes the row's archived flag. An archived field may still be dropped.
  bool archived = false;
  // When false, the fields row is written but its clients column, value and index are not.
  bool has_column = true;
};

struct LegacyCase {
  const char* name;
  std::vector<LegacyFieldRow> fields;  // in position order
  // A comma-separated list of ids without spaces, ordered by position, or empty when no field
  // should remain.
  const char* remaining;               // ids of the fields left, in order
};

// quote builds an SQL literal by doubling each single quote. For example, it's becomes 'it''s' and
// a null pointer becomes NULL.
std::string quote(const char* text) {
  if (!text) return "NULL";
  std::string out = "'";
  for (const char* p = text; *p; ++p) out += *p == '\'' ? std::string("''") : std::string(1, *p);
  return out + "'";
}

// The older layout with the given fields, each with its client column (and an index for
// the date kinds) and one client holding a value in every column.
std::string legacy_fixture(const std::vector<LegacyFieldRow>& fields) {
  // The fixture already has auto_fill but no meta table, so it never holds a visit_fields_removed
  // marker.
  std::string sql = R"sql(
CREATE TABLE fields (id INTEGER PRIMARY KEY AUTOINCREMENT, label TEXT NOT NULL,
  kind TEXT NOT NULL, required INTEGER NOT NULL DEFAULT 0,
  show_in_list INTEGER NOT NULL DEFAULT 1, show_on_calendar INTEGER NOT NULL DEFAULT 0,
  options TEXT NOT NULL DEFAULT '[]', position INTEGER NOT NULL DEFAULT 0,
  archived INTEGER NOT NULL DEFAULT 0, auto_fill TEXT);
CREATE TABLE clients (id INTEGER PRIMARY KEY AUTOINCREMENT, created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL);
INSERT INTO clients (created_at, updated_at) VALUES ('c', 'u');
)sql";
  // Positions 0, 1, 2 and so on follow the vector's order, so listing ids by position reproduces
  // the order of a case's rows.
  int position = 0;
  for (const LegacyFieldRow& f : fields) {
    const std::string id = std::to_string(f.id);
    sql +=
        "INSERT INTO fields (id, label, kind, show_on_calendar, auto_fill, position, archived) "
        "VALUES (" +
        id + ", " + quote(f.label) + ", " + quote(f.kind) + ", " + (f.calendar ? "1" : "0") + ", " +
        quote(f.auto_fill) + ", " + std::to_string(position++) + ", " + (f.archived ? "1" : "0") +
        ");\n";
    if (!f.has_column) continue;
    sql += "ALTER TABLE clients ADD COLUMN f" + id + " TEXT;\n";
    // Each column holds v plus its id. For example, field 3 gives column f3 holding 'v3', so a
    // kept column's value can be checked.
    sql += "UPDATE clients SET f" + id + " = 'v" + id + "';\n";
    // Both date and datetime start with "date", so fields of both kinds get an index named idx_f
    // plus the id.
    if (std::string(f.kind).starts_with("date"))
      sql += "CREATE INDEX idx_f" + id + " ON clients (f" + id + ");\n";
  }
  return sql;
}

class LegacyVisitFields : public ::testing::TestWithParam<LegacyCase> {};

TEST_P(LegacyVisitFields, DropsTheChosenFieldsOnce) {
  const LegacyCase& c = GetParam();
  // The fixture alone is opened, so the migration runs on it once here.
  TestWorkspace ws(legacy_fixture(c.fields));
  // ifnull turns the NULL that group_concat gives over no rows into '', which matches an empty
  // remaining list.
  EXPECT_EQ(ws.scalar("SELECT ifnull(group_concat(id, ','), '') FROM (SELECT id FROM fields ORDER "
                      "BY position)"),
            c.remaining);
  // Exactly the remaining fields keep their columns (with their values) and indexes.
  std::string columns, indexes;
  for (const LegacyFieldRow& f : c.fields) {
    const std::string id = std::to_string(f.id);
    // Wrapping both sides in commas stops a partial match. For example, id 1 is searched for as
    // ",1," and is not found in ",12,".
    const bool kept =
        ("," + std::string(c.remaining) + ",").find("," + id + ",") != std::string::npos;
    // Only fields that are kept and have a column contribute to the expected column and index
    // lists.
    if (kept && f.has_column) {
      EXPECT_EQ(ws.scalar("SELECT f" + id + " FROM clients"), "v" + id);
      columns += (columns.empty() ? "" : ",") + ("f" + id);
      if (std::string(f.kind).starts_with("date"))
        indexes += (indexes.empty() ? "" : ",") + ("idx_f" + id);
    }
  }
  // Client columns are listed in table order. Only the field columns start with f, since the other
  // columns are id, created_at and updated_at.
  EXPECT_EQ(
      ws.scalar("SELECT ifnull(group_concat(name, ','), '') FROM pragma_table_info('clients') "
                "WHERE name LIKE 'f%'"),
      columns);
  EXPECT_EQ(ws.scalar("SELECT ifnull(group_concat(name, ','), '') FROM (SELECT name FROM "
                      "sqlite_master WHERE name LIKE 'idx_%' ORDER BY name)"),
            indexes);
  // After the migration no remaining field is on the calendar or has an auto_fill value.
  EXPECT_EQ(
      ws.scalar("SELECT count(*) FROM fields WHERE show_on_calendar != 0 OR auto_fill IS NOT NULL"),
      "0");
  EXPECT_EQ(ws.scalar("SELECT value FROM meta WHERE key = 'visit_fields_removed'"), "1");
  // It never runs again: a later calendar field stays.
  ws.exec("UPDATE fields SET show_on_calendar = 1 WHERE kind = 'date'");
  // Because the marker is already stored, this open skips the legacy step and keeps the date field
  // that was just put on the calendar.
  ws.reopen();
  EXPECT_EQ(ws.scalar("SELECT ifnull(group_concat(id, ','), '') FROM (SELECT id FROM fields ORDER "
                      "BY position)"),
            c.remaining);
}

// The case list is named by case name. Each remaining list is traced from its rows. In
// calendar_and_its_source, field 3 is on the calendar and names field 2 as its source, so both go
// and 1 remains. In calendar_without_source_takes_first, two calendar fields name no source, only
// field 2 goes, and the result is 1,3.
INSTANTIATE_TEST_SUITE_P(
    Cases, LegacyVisitFields,
    ::testing::Values(
        LegacyCase{"nothing_to_drop", {{1, "Name", "text"}, {2, "Birthday", "date"}}, "1,2"},
        LegacyCase{"new_database", {}, ""},
        LegacyCase{"calendar_field_alone", {{1, "Name", "text"}, {2, "Next", "date", true}}, "1"},
        LegacyCase{"calendar_and_its_source",
                   {{1, "Name", "text"},
                    {2, "Seen", "date"},
                    {3, "Next", "datetime", true, R"({"source":2})"}},
                   "1"},
        LegacyCase{"second_calendar_field_with_source_wins",
                   {{1, "Cal A", "date", true},
                    {2, "Seen", "date"},
                    {3, "Cal B", "date", true, R"({"source":2})"}},
                   "1"},
        LegacyCase{"calendar_without_source_takes_first",
                   {{1, "Name", "text"}, {2, "Cal A", "date", true}, {3, "Cal B", "date", true}},
                   "1,3"},
        LegacyCase{"source_of_another_kind_falls_back_to_label",
                   {{1, "Notes", "text"},
                    {2, "Last visit", "date"},
                    {3, "Next", "date", true, R"({"source":1})"}},
                   "1"},
        LegacyCase{"source_without_field_falls_back_to_label",
                   {{1, "Previous visit", "date"}, {2, "Next", "date", true, R"({"source":99})"}},
                   ""},
        LegacyCase{"negative_source",
                   {{1, "Seen", "date"}, {2, "Next", "date", true, R"({"source":-1})"}},
                   "1"},
        LegacyCase{"label_search_skips_the_calendar_field",
                   {{1, "Last visit", "date", true},
                    {2, "Previous visit", "date"},
                    {3, "Last visit", "date"}},
                   "3"},
        LegacyCase{"label_search_ignores_text_fields",
                   {{1, "Last visit", "text"}, {2, "Born", "date"}},
                   "1,2"},
        LegacyCase{"label_in_capitals", {{1, "LAST VISIT", "datetime"}}, ""},
        LegacyCase{
            "latvian_precomposed", {{1, "Vārds", "text"}, {2, "Pēdējā vizīte", "date"}}, "1"},
        LegacyCase{"latvian_ieprieks", {{1, "IEPRIEKŠĒJĀ VIZĪTE", "date"}}, ""},
        LegacyCase{"latvian_combining_accents",
                   {{1,
                     "Pe\xCC\x84"
                     "de\xCC\x84"
                     "ja\xCC\x84 vizi\xCC\x84te",
                     "date"}},
                   "1"},
        LegacyCase{
            "dotted_capital_i_lowers_to_two_characters", {{1, "LAST V\xC4\xB0SIT", "date"}}, "1"},
        LegacyCase{"first_word_only", {{1, "Last call", "date"}}, "1"},
        LegacyCase{"second_word_only", {{1, "Visit notes", "date"}}, "1"},
        LegacyCase{"archived_field_can_go",
                   {{1, "Name", "text"}, {2, "Last visit", "date", false, nullptr, true}},
                   "1"},
        LegacyCase{"unreadable_auto_fill_is_no_source",
                   {{1, "Seen", "date"},
                    {2, "A", "date", false, "[2]"},
                    {3, "B", "date", false, "\"x\""},
                    {4, "Next", "date", true, "not json"},
                    {5, "C", "date", false, R"({"source":2.0})"},
                    {6, "D", "date", false, R"({"source":1e0})"}},
                   "1,2,3,5,6"},
        LegacyCase{"source_named_twice_is_no_source",
                   {{1, "Seen", "date"}, {2, "Next", "date", true, R"({"source":1,"source":1})"}},
                   "1"},
        LegacyCase{
            "source_beyond_64_bits",
            {{1, "Seen", "date"}, {2, "Next", "date", true, R"({"source":18446744073709551617})"}},
            "1"},
        // Lock-outs: both would otherwise fail this open and every later one.
        LegacyCase{"calendar_field_naming_itself_goes_once",
                   {{1, "Name", "text"}, {2, "Next", "date", true, R"({"source":2})"}},
                   "1"},
        LegacyCase{"field_row_without_its_column_is_deleted",
                   {{1, "Name", "text"}, {2, "Last visit", "date", false, nullptr, false, false}},
                   "1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Even "0" or the empty string counts as done: only whether the key is present is checked.
TEST(LegacyVisitFieldsMarker, AnyStoredMarkerSkipsTheMigration) {
  for (const char* marker : {"0", "", "1"}) {
    TestWorkspace ws(legacy_fixture({{1, "Next", "date", true}}) +
                     "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                     "INSERT INTO meta VALUES ('visit_fields_removed', " +
                     quote(marker) + ");");
    // The calendar field that the migration would drop is still there.
    EXPECT_EQ(ws.scalar("SELECT count(*) FROM fields"), "1") << '"' << marker << '"';
    // The stored marker is left as it was and is not rewritten to 1.
    EXPECT_EQ(ws.scalar("SELECT value FROM meta WHERE key = 'visit_fields_removed'"), marker);
  }
}

// The CHECK on meta refuses only the marker's key, so the drops succeed and the marker write fails
// at the end.
TEST(LegacyVisitFieldsMarker, FailureRollsBackTheDropsAndTheMarker) {
  // The marker can't be written, after the drops ran. (A trigger would be refused before
  // the migration: it is not the schema's own.)
  TestWorkspace ws(legacy_fixture({{1, "Name", "text"}, {2, "Next", "date", true}}) +
                       "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL "
                       "CHECK (key <> 'visit_fields_removed'));",
                   /*open=*/false);
  Status opened = ws.try_reopen();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, AppError::Kind::Db);
  EXPECT_EQ(opened.error().text, "CHECK constraint failed: key <> 'visit_fields_removed'");
  // The failed open leaves no session installed.
  EXPECT_FALSE(ws.state().session);
  {
    Database raw = ws.raw_connection();
    Statement s = *Statement::prepare(
        raw.get(),
        "SELECT (SELECT count(*) FROM fields), (SELECT count(*) FROM pragma_table_info("
        "'clients') WHERE name = 'f2'), (SELECT count(*) FROM sqlite_master WHERE name = "
        "'idx_f2'), (SELECT count(*) FROM meta)");
    ASSERT_TRUE(*s.step());
    // Both field rows, f2's column and idx_f2 are back, and meta holds nothing. The drops and the
    // marker were undone together.
    EXPECT_EQ(s.column_i64(0), 2);
    EXPECT_EQ(s.column_i64(1), 1);
    EXPECT_EQ(s.column_i64(2), 1);
    EXPECT_EQ(s.column_i64(3), 0);
    s = Statement();  // finalised first: a statement still running blocks the drop
    // A meta table without the CHECK lets the marker be written on the next open.
    ASSERT_TRUE(exec_batch(raw.get(),
                           "DROP TABLE meta; CREATE TABLE meta (key TEXT PRIMARY KEY, "
                           "value TEXT NOT NULL);"));
  }
  // The next open runs it again from the start.
  ws.reopen();
  // On the retry only the calendar field 2 is dropped, and field 1 remains.
  EXPECT_EQ(ws.scalar("SELECT group_concat(id) FROM fields"), "1");
  EXPECT_EQ(ws.scalar("SELECT value FROM meta WHERE key = 'visit_fields_removed'"), "1");
}

}  // namespace
}  // namespace tov
