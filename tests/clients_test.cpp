// Client rows against a real workspace: the object text, read by stored type.
#include "db/clients.h"

#include <gtest/gtest.h>

#include "support/workspace.h"

namespace tov {
namespace {

using test::TestWorkspace;

// Fields stored directly, so the test controls ids and kinds.
std::vector<Field> add_fields(TestWorkspace& ws,
                              std::initializer_list<std::pair<const char*, const char*>> specs) {
  std::int64_t position = 0;
  for (const auto& [label, kind] : specs) {
    // Every field gets the same flags and the single option A/red. The position counts up from 0,
    // so the fields load back in the order of specs.
    auto id =
        insert_field(ws.db(), FieldInput{label, kind, false, true, {{"A", "red"}}}, position++);
    EXPECT_TRUE(id) << id.error().text;
  }
  // Reading the fields back gives the keys the database assigned, which the tests rely on. The
  // result is dereferenced without a check.
  return *load_fields(ws.db(), false);
}

// The client object as a JSON value would print it: members sorted by name.
std::string dom_text(const Json& object) {
  // Rebuilds the object by inserting its members in sorted key order and prints it compactly.
  // Output that equals this was already sorted and compact.
  Json sorted = Json::object();
  std::vector<std::string> keys;
  for (const auto& [k, v] : object.items()) keys.push_back(k);
  std::ranges::sort(keys);
  for (const std::string& k : keys) sorted[k] = object.at(k);
  return to_compact(sorted);
}

TEST(ClientRows, ReadsEveryStoredTypeAsTheObjectsValue) {
  TestWorkspace ws;
  // Ids 1 to 4; keys f1..f4 sort as text anyway, so push past 9 to see f10 before f2.
  for (int i = 0; i < 8; ++i) ws.exec("INSERT INTO fields (label, kind) VALUES ('pad', 'text')");
  // Deleting the padding does not free its ids for reuse. The next three fields therefore get ids
  // 9, 10 and 11, and the checks below depend on that.
  ws.exec("DELETE FROM fields");
  auto fields = add_fields(ws, {{"Name", "text"}, {"Paid", "boolean"}, {"Score", "number"}});
  ASSERT_EQ(fields.size(), 3u);
  ASSERT_EQ(fields[0].key, "f9");
  ASSERT_EQ(fields[1].key, "f10");
  ASSERT_EQ(fields[2].key, "f11");

  // Row 1 needs a quote and a newline escaped. Row 2 holds cast bytes and a real too large to be
  // finite. Row 3 stores values of the wrong type for each column. Row 4 holds a blob and NULLs.
  ws.exec(
      "INSERT INTO clients (id, created_at, updated_at, f9, f10, f11) VALUES "
      "(1, '2024-03-05T10:00:00', '2024-03-06T10:00:00', 'Ann \"A\"\n', 1, 7.0),"
      "(2, 'c', 'u', CAST(x'41ff42' AS TEXT), 0, 1e999),"
      "(3, 'c', 'u', 42, 5, 'n/a'),"  // a number in a text column reads as text
      "(4, 'c', 'u', x'00', NULL, NULL)");
  // Of client 1's three visits with planned 0, the expected lastVisit is 2024-03-05T09:00, not the
  // bare same-day date or the January one. The planned visit becomes nextVisit.
  ws.exec(
      "INSERT INTO visits (client_id, at, planned, created_at, updated_at) VALUES "
      "(1, '2024-03-05', 0, 'c', 'u'), (1, '2024-03-05T09:00', 0, 'c', 'u'),"
      "(1, '2024-01-01T23:00', 0, 'c', 'u'), (1, '2024-05-01', 1, 'c', 'u')");

  // Among the expectations: a blob or NULL reads as null in every field column. A stored 5 in the
  // boolean column reads true, and 'n/a' in the number column comes back as text. Row 2's
  // too-large real becomes null.
  struct Case {
    std::int64_t id;
    const char* expected;
  } cases[] = {
      {1,
       R"({"createdAt":"2024-03-05T10:00:00","f10":true,"f11":7.0,"f9":"Ann \"A\"\n","id":1,)"
       R"("lastVisit":"2024-03-05T09:00","nextVisit":"2024-05-01","updatedAt":"2024-03-06T10:00:00"})"},
      {2,
       "{\"createdAt\":\"c\",\"f10\":false,\"f11\":null,\"f9\":\"A\xEF\xBF\xBD"
       "B\",\"id\":2,"
       "\"lastVisit\":null,\"nextVisit\":null,\"updatedAt\":\"u\"}"},
      {3, R"({"createdAt":"c","f10":true,"f11":"n/a","f9":"42","id":3,"lastVisit":null,)"
          R"("nextVisit":null,"updatedAt":"u"})"},
      {4, R"({"createdAt":"c","f10":null,"f11":null,"f9":null,"id":4,"lastVisit":null,)"
          R"("nextVisit":null,"updatedAt":"u"})"},
  };
  for (const Case& c : cases) {
    auto text = load_client(ws.db(), fields, c.id);
    ASSERT_TRUE(text) << text.error().text;
    EXPECT_EQ(*text, c.expected);
    // The output must equal its own sorted re-serialisation, so member order and number formats
    // such as 7.0 match the Json printer.
    EXPECT_EQ(*text, dom_text(Json::parse(*text))) << "not the sorted compact form";
  }

  auto list = list_clients_json(ws.db(), fields);
  ASSERT_TRUE(list);
  // The list holds the same objects as load_client, ordered by descending id: 4, 3, 2, 1.
  EXPECT_EQ(*list, std::string("[") + cases[3].expected + "," + cases[2].expected + "," +
                       cases[1].expected + "," + cases[0].expected + "]");
}

TEST(ClientRows, OnlyTheGivenFieldsAppear) {
  TestWorkspace ws;
  auto fields = add_fields(ws, {{"Name", "text"}, {"Old", "text"}});
  ws.exec("INSERT INTO clients (created_at, updated_at, f1, f2) VALUES ('c', 'u', 'a', 'b')");
  // The f2 column holds 'b', but only the fields passed in are printed.
  std::vector<Field> active = {fields[0]};
  EXPECT_EQ(
      *load_client(ws.db(), active, 1),
      R"({"createdAt":"c","f1":"a","id":1,"lastVisit":null,"nextVisit":null,"updatedAt":"u"})");
  // With no fields, each object still has the fixed members id, createdAt, updatedAt, lastVisit
  // and nextVisit.
  EXPECT_EQ(*list_clients_json(ws.db(), {}),
            R"([{"createdAt":"c","id":1,"lastVisit":null,"nextVisit":null,"updatedAt":"u"}])");
}

TEST(ClientRows, FixedColumnsOfAnotherTypeAreDatabaseErrors) {
  TestWorkspace ws;
  // A blob in a fixed column is a database error, unlike field columns, where a blob reads as
  // null.
  ws.exec("INSERT INTO clients (id, created_at, updated_at) VALUES (1, x'00', 'u')");
  auto text = load_client(ws.db(), {}, 1);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().kind, AppError::Kind::Db);
  EXPECT_EQ(load_client(ws.db(), {}, 2).error().text, "That client no longer exists.");
}

TEST(ClientRows, InsertUpdateAndDelete) {
  TestWorkspace ws;
  auto fields = add_fields(ws, {{"Name", "text"}, {"Score", "number"}});
  // Field ids and values pair up by position: field 1 gets "Ann" and field 2 gets 2.5.
  ClientValues values{{1, 2}, {SqlValue{std::string("Ann")}, SqlValue{2.5}}};
  auto id = insert_client_row(ws.db(), values);
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, 1);
  EXPECT_EQ(ws.scalar("SELECT created_at = updated_at AND f1 = 'Ann' AND f2 = 2.5 FROM clients"),
            "1");
  // The double is stored with SQLite's real type, not as text.
  EXPECT_EQ(ws.scalar("SELECT typeof(f2) FROM clients"), "real");

  // An empty SqlValue sets f2 to NULL, and the update leaves f1 as it was.
  ASSERT_TRUE(update_client_row(ws.db(), 1, ClientValues{{2}, {SqlValue{}}}));
  EXPECT_EQ(ws.scalar("SELECT f1 || ',' || ifnull(f2, 'NULL') FROM clients"), "Ann,NULL");
  // A missing id is reported even when there is nothing to change.
  EXPECT_EQ(update_client_row(ws.db(), 9, ClientValues{}).error().text,
            "That client no longer exists.");

  ASSERT_TRUE(insert_client_row(ws.db(), ClientValues{}));
  const std::int64_t ids[] = {1, 1, 999};
  // The repeated id 1 counts once, and the unknown id 999 counts nothing, so the result is 1.
  EXPECT_EQ(*delete_client_rows(ws.db(), ids), 1);
  EXPECT_EQ(ws.scalar("SELECT group_concat(id) FROM clients"), "2");
  // An empty id list deletes nothing and gives 0 rather than an error.
  EXPECT_EQ(*delete_client_rows(ws.db(), {}), 0);
}

TEST(ClientRows, ADeleteThatFailsPartWayDeletesNothing) {
  TestWorkspace ws;
  ws.exec("INSERT INTO clients (created_at, updated_at) VALUES ('c', 'u'), ('c', 'u')");
  ws.exec(
      "CREATE TRIGGER no_second BEFORE DELETE ON clients WHEN old.id = 2 "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const std::int64_t ids[] = {1, 2};
  auto deleted = delete_client_rows(ws.db(), ids);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().kind, AppError::Kind::Db);
  EXPECT_EQ(deleted.error().text, "refused");
  // Both rows remain, so row 1's deletion was undone along with the failed one. The error text is
  // the trigger's own message.
  EXPECT_EQ(ws.scalar("SELECT count(*) FROM clients"), "2");
}

}  // namespace
}  // namespace tov
