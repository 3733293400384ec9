// The field commands through the real command table on a real workspace.
#include "commands/field_commands.h"

#include <gtest/gtest.h>

#include "support/workspace.h"

namespace tov {
namespace {

using test::TestWorkspace;

// Gives only a label and kind, so required, showInList and options take the command's defaults.
Json text_field(const char* label) {
  return {{"label", label}, {"kind", "text"}};
}

// Options in their array form: [["value","color"],..].
Json opts(std::initializer_list<std::pair<const char*, const char*>> list) {
  // Builds each option as a two-element array, and the commands accept that form as well as
  // objects.
  Json out = Json::array();
  for (const auto& [value, color] : list) out.push_back(Json::array({value, color}));
  return out;
}

// label:position:archived of every field, in list order.
std::string field_summary(TestWorkspace& ws) {
  // Gives output such as "Tier:0:a Paid:1". Archived fields are included and marked with ":a".
  std::string out;
  for (const Json& f : ws.ok("get_fields", {{"includeArchived", true}})) {
    if (!out.empty()) out += ' ';
    out += f["label"].get<std::string>() + ":" + std::to_string(f["position"].get<int>()) +
           (f["archived"].get<bool>() ? ":a" : "");
  }
  return out;
}

// Labels and option values are trimmed. " VIP " and "VIP" become equal, so only the first is kept.
// "vip" differs in case and stays. The first option's "Blue" comes back as "gray". Field id 1 gets
// key f1, and a select field also gets the index idx_f1 on clients.
TEST(FieldCommands, LifeCycleOfAField) {
  TestWorkspace ws;
  const Json added = ws.ok("add_field", {{"field",
                                          {{"label", "  Status "},
                                           {"kind", "select"},
                                           {"required", true},
                                           {"showInList", true},
                                           {"options",
                                            {{{"value", " VIP "}, {"color", "Blue"}},
                                             {{"value", "vip"}, {"color", "teal"}},
                                             {{"value", "VIP"}, {"color", "red"}}}}}}});
  EXPECT_EQ(
      to_compact(added),
      R"({"id":1,"key":"f1","label":"Status","kind":"select","required":true,)"
      R"("showInList":true,"options":[{"value":"VIP","color":"gray"},{"value":"vip","color":"teal"}],)"
      R"("position":0,"archived":false})");
  EXPECT_EQ(ws.scalar("SELECT options FROM fields WHERE id = 1"),
            R"([{"value":"VIP","color":"gray"},{"value":"vip","color":"teal"}])");
  EXPECT_EQ(ws.scalar("SELECT count(*) FROM pragma_index_list('clients') WHERE name = 'idx_f1'"),
            "1");

  // The field can also be given as a positional array.
  ws.ok("add_field", {{"field", {"Paid", "boolean", true, false}}});
  // On update, the label and options change. The kind stays select, and required and showInList,
  // which are left out here, become false.
  const Json renamed = ws.ok(
      "update_field",
      {{"id", 1},
       {"field", {{"label", "Tier"}, {"kind", "text"}, {"options", opts({{"Gold", "amber"}})}}}});
  EXPECT_EQ(renamed["label"], "Tier");
  EXPECT_EQ(renamed["kind"], "select");  // the kind never changes
  EXPECT_EQ(renamed["required"], false);
  EXPECT_EQ(renamed["showInList"], false);
  EXPECT_EQ(to_compact(renamed["options"]), R"([{"value":"Gold","color":"amber"}])");

  const auto [ok, all] = ws.run("get_fields", {{"includeArchived", false}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(
      all,
      R"([{"id":1,"key":"f1","label":"Tier","kind":"select","required":false,"showInList":false,)"
      R"("options":[{"value":"Gold","color":"amber"}],"position":0,"archived":false},)"
      R"({"id":2,"key":"f2","label":"Paid","kind":"boolean","required":false,"showInList":false,)"
      R"("options":[],"position":1,"archived":false}])");

  // The command answers JSON null. The archived field then disappears from the list that leaves
  // out archived fields.
  EXPECT_EQ(ws.ok("set_field_archived", {{"id", 1}, {"archived", true}}), nullptr);
  EXPECT_EQ(ws.ok("get_fields", {{"includeArchived", false}}).size(), 1u);
  EXPECT_EQ(field_summary(ws), "Tier:0:a Paid:1");
  // Paid is the only active field left, so archiving it is refused.
  EXPECT_EQ(ws.err("set_field_archived", {{"id", 2}, {"archived", true}}),
            "You need at least one active field.");
  // An archived field can still be edited; it stays archived.
  EXPECT_EQ(ws.ok("update_field",
                  {{"id", 1},
                   {"field", {"Tier", "select", false, true, opts({{"A", "red"}})}}})["archived"],
            true);
  ws.ok("set_field_archived", {{"id", 1}, {"archived", false}});
  EXPECT_EQ(field_summary(ws), "Tier:0 Paid:1");

  // Positions come from the index in ids. The unknown id 77 still uses slot 1, so Paid gets 0 and
  // Tier gets 2.
  EXPECT_EQ(ws.ok("reorder_fields", {{"ids", {2, 77, 1}}}), nullptr);
  EXPECT_EQ(field_summary(ws), "Paid:0 Tier:2");

  // Archiving keeps the column and its values.
  EXPECT_EQ(
      ws.scalar("SELECT count(*) FROM pragma_table_info('clients') WHERE name IN ('f1','f2')"),
      "2");

  // Locking and reopening shows that the order and archive flags are stored in the database.
  ws.lock();
  ws.reopen();
  EXPECT_EQ(field_summary(ws), "Paid:0 Tier:2");
}

// The column's SQL type follows the kind. Only date, datetime and select columns get an idx_
// index. Options are passed for every kind, and they do not change the column.
TEST(FieldCommands, ClientColumnsByKind) {
  TestWorkspace ws;
  struct Case {
    const char* kind;
    const char* type;
    bool indexed;
  } cases[] = {{"text", "TEXT", false},    {"longtext", "TEXT", false},   {"phone", "TEXT", false},
               {"email", "TEXT", false},   {"number", "REAL", false},     {"date", "TEXT", true},
               {"datetime", "TEXT", true}, {"boolean", "INTEGER", false}, {"select", "TEXT", true}};
  for (const Case& c : cases) {
    const Json f = ws.ok(
        "add_field",
        {{"field", {{"label", c.kind}, {"kind", c.kind}, {"options", opts({{"x", "red"}})}}}});
    const std::string key = f["key"];
    EXPECT_EQ(ws.scalar("SELECT type FROM pragma_table_info('clients') WHERE name = '" + key + "'"),
              c.type)
        << c.kind;
    EXPECT_EQ(ws.scalar("SELECT count(*) FROM pragma_index_list('clients') WHERE name = 'idx_" +
                        key + "'"),
              c.indexed ? "1" : "0")
        << c.kind;
  }
}

// A blank label in the middle refuses the whole list. After that refusal there are still no field
// rows, the clients table keeps its 3 base columns, and no setup_complete row exists.
TEST(FieldCommands, CompleteSetupStoresAllOrNothing) {
  TestWorkspace ws;
  EXPECT_EQ(ws.err("complete_setup", {{"fields", Json::array()}}), "Choose at least one field.");
  EXPECT_EQ(ws.err("complete_setup",
                   {{"fields", {text_field("Name"), text_field("  "), text_field("Phone")}}}),
            "Enter a field name.");
  EXPECT_EQ(ws.scalar("SELECT count(*) FROM fields"), "0");
  EXPECT_EQ(ws.scalar("SELECT count(*) FROM pragma_table_info('clients')"), "3");
  EXPECT_EQ(ws.scalar("SELECT count(*) FROM meta WHERE key = 'setup_complete'"), "0");

  EXPECT_EQ(ws.ok("complete_setup",
                  {{"fields", {text_field("Name"), {"Email", "email"}, text_field("Phone")}}}),
            nullptr);
  EXPECT_EQ(field_summary(ws), "Name:0 Email:1 Phone:2");
  EXPECT_EQ(ws.scalar("SELECT value FROM meta WHERE key = 'setup_complete'"), "1");

  // After setup, even an empty list gets the "already complete" answer, so that check comes before
  // the check for an empty list.
  EXPECT_EQ(ws.err("complete_setup", {{"fields", {text_field("More")}}}),
            "Setup is already complete.");
  EXPECT_EQ(ws.err("complete_setup", {{"fields", Json::array()}}), "Setup is already complete.");
}

TEST(FieldCommands, AddFieldGoesAfterEveryFieldAndFailsWhole) {
  TestWorkspace ws;
  EXPECT_EQ(ws.ok("add_field", {{"field", text_field("A")}})["position"], 0);
  ws.exec("UPDATE fields SET position = 4, archived = 1");
  // A new field's position is one past the highest position of any field, archived or not, so 4
  // gives 5.
  EXPECT_EQ(ws.ok("add_field", {{"field", text_field("B")}})["position"], 5);

  // Options that are blank once trimmed don't count, so this select field has none and is refused.
  EXPECT_EQ(ws.err("add_field", {{"field",
                                  {{"label", "Level"},
                                   {"kind", "select"},
                                   {"options", opts({{" ", "red"}, {"", "blue"}})}}}}),
            "Add at least one option for Level.");
  EXPECT_EQ(ws.scalar("SELECT count(*) FROM fields"), "2");

  // The client column for the next id already exists: the ALTER fails, and the field
  // row goes with it.
  ws.exec("ALTER TABLE clients ADD COLUMN f3 TEXT");
  const std::string error = ws.err("add_field", {{"field", text_field("C")}});
  EXPECT_EQ(error, "Database error: duplicate column name: f3");
  EXPECT_EQ(ws.scalar("SELECT count(*) FROM fields"), "2");
}

TEST(FieldCommands, UpdateFieldRules) {
  TestWorkspace ws;
  ws.ok("add_field", {{"field", text_field("Name")}});
  ws.ok("add_field", {{"field", {"Level", "select", false, true, opts({{"A", "red"}})}}});

  // The kind cannot change, so a text field stays text and the options sent with it are dropped,
  // both in the answer and in storage.
  const Json kept = ws.ok(
      "update_field",
      {{"id", 1}, {"field", {"Name", "select", true, true, opts({{"x", "red"}, {"y", "blue"}})}}});
  EXPECT_EQ(kept["kind"], "text");
  EXPECT_EQ(kept["options"], Json::array());
  EXPECT_EQ(ws.scalar("SELECT options FROM fields WHERE id = 1"), "[]");

  // The message uses the trimmed label, "Grade".
  EXPECT_EQ(ws.err("update_field",
                   {{"id", 2}, {"field", {" Grade ", "select", false, true, Json::array()}}}),
            "Add at least one option for Grade.");
  // The label is empty and there are no options, but the answer is about the label, so the label
  // is checked before the options.
  EXPECT_EQ(ws.err("update_field", {{"id", 2}, {"field", {"", "select"}}}), "Enter a field name.");
  EXPECT_EQ(ws.err("update_field", {{"id", 99}, {"field", text_field("X")}}),
            "That field no longer exists.");
  // The id is checked before the label, so a missing field wins over an empty label.
  EXPECT_EQ(ws.err("update_field", {{"id", 99}, {"field", text_field("")}}),
            "That field no longer exists.");
}

TEST(FieldCommands, ArchiveRules) {
  TestWorkspace ws;
  ws.ok("add_field", {{"field", text_field("Only")}});
  // Archiving is refused while it would leave no active field.
  EXPECT_EQ(ws.err("set_field_archived", {{"id", 1}, {"archived", true}}),
            "You need at least one active field.");
  // Unarchiving an unknown id succeeds and changes nothing.
  EXPECT_EQ(ws.ok("set_field_archived", {{"id", 42}, {"archived", false}}), nullptr);
  ws.ok("add_field", {{"field", text_field("Second")}});
  // With two active fields, archiving an unknown id also succeeds. The summary shows the real
  // fields unchanged.
  EXPECT_EQ(ws.ok("set_field_archived", {{"id", 42}, {"archived", true}}), nullptr);
  EXPECT_EQ(field_summary(ws), "Only:0 Second:1");
}

TEST(FieldCommands, ListOrderIsPositionThenId) {
  TestWorkspace ws;
  for (const char* label : {"A", "B", "C", "D"}) ws.ok("add_field", {{"field", text_field(label)}});
  // An archived field keeps its old position and may share one with an active field.
  ws.exec("UPDATE fields SET position = CASE id WHEN 1 THEN 2 WHEN 4 THEN -1 ELSE 2 END");
  ws.ok("set_field_archived", {{"id", 3}, {"archived", true}});
  EXPECT_EQ(field_summary(ws), "D:-1 A:2 B:2 C:2:a");
  // Id 2 appears twice. B first takes position 0, then A takes 1, and B's second slot gives it 2,
  // so the later index wins. C is archived and left out, so it keeps 2 and sorts after B by id.
  ws.ok("reorder_fields", {{"ids", {2, 1, 2}}});
  EXPECT_EQ(field_summary(ws), "D:-1 A:1 B:2 C:2:a");
}

TEST(FieldCommands, StoredOptionsThatDontReadGiveNoOptions) {
  TestWorkspace ws;
  ws.ok("add_field", {{"field", {"Level", "select", false, true, opts({{"A", "red"}})}}});
  // Stored options that are not JSON, are an object, or hold a duplicate key are all read as no
  // options.
  for (const char* stored : {"not json", "{}", R"([{"value":"a","color":"red","value":"b"}])"}) {
    ws.exec(std::string("UPDATE fields SET options = '") + stored + "'");
    EXPECT_EQ(ws.ok("get_fields", {{"includeArchived", true}})[0]["options"], Json::array())
        << stored;
  }
  // A label that is not valid UTF-8 is shown with replacement characters.
  ws.exec("UPDATE fields SET label = CAST(x'4cff' AS TEXT)");
  const auto [ok, text] = ws.run("get_fields", {{"includeArchived", true}});
  ASSERT_TRUE(ok);
  EXPECT_NE(text.find("\"label\":\"L\xEF\xBF\xBD\""), std::string::npos) << text;
}

TEST(FieldCommands, ArgumentErrors) {
  TestWorkspace ws;
  struct Case {
    const char* command;
    Json args;
    const char* error;
  } cases[] = {
      {"get_fields", Json::object(),
       "invalid args `includeArchived` for command `get_fields`: command get_fields missing "
       "required key includeArchived"},
      {"get_fields",
       {{"includeArchived", nullptr}},
       "invalid args `includeArchived` for command `get_fields`: invalid type: null, expected a "
       "boolean"},
      {"add_field",
       {{"field", {{"label", "A"}}}},
       "invalid args `field` for command `add_field`: missing field `kind`"},
      {"add_field",
       {{"field", nullptr}},
       "invalid args `field` for command `add_field`: invalid type: null, expected struct "
       "FieldInput"},
      {"add_field",
       {{"field", {{"label", "A"}, {"kind", "text"}, {"required", nullptr}}}},
       "invalid args `field` for command `add_field`: invalid type: null, expected a boolean"},
      {"complete_setup",
       {{"fields", {text_field("A"), 5}}},
       "invalid args `fields` for command `complete_setup`: invalid type: integer `5`, expected "
       "struct FieldInput"},
      {"update_field",
       {{"field", text_field("A")}},
       "invalid args `id` for command `update_field`: command update_field missing required key "
       "id"},
      {"reorder_fields",
       {{"ids", {1, "2"}}},
       "invalid args `ids` for command `reorder_fields`: invalid type: string, expected i64"},
      {"set_field_archived",
       {{"id", 1}},
       "invalid args `archived` for command `set_field_archived`: command set_field_archived "
       "missing required key archived"},
  };
  // Each message names the argument key, the command and the parse failure. For a missing key, the
  // key is named twice.
  for (const Case& c : cases) EXPECT_EQ(ws.err(c.command, c.args), c.error) << c.command;
  // Kind names are matched with case, so "Text" is unknown. This error comes from the command
  // itself, not from argument parsing.
  EXPECT_EQ(ws.err("add_field", {{"field", {{"label", "A"}, {"kind", "Text"}}}}),
            "Unknown field type: Text");
  // None of the refused calls left a field row.
  EXPECT_EQ(ws.scalar("SELECT count(*) FROM fields"), "0");
}

TEST(FieldCommands, LockedWorkspaceRefusesEveryCommand) {
  TestWorkspace ws;
  ws.lock();
  struct Case {
    const char* command;
    Json args;
  } cases[] = {
      {"get_fields", {{"includeArchived", true}}},
      {"complete_setup", {{"fields", {text_field("A")}}}},
      {"add_field", {{"field", text_field("A")}}},
      {"update_field", {{"id", 1}, {"field", text_field("A")}}},
      {"set_field_archived", {{"id", 1}, {"archived", false}}},
      {"reorder_fields", {{"ids", Json::array()}}},
  };
  // The arguments are valid for each command, so the answer can only come from the lock.
  for (const Case& c : cases)
    EXPECT_EQ(ws.err(c.command, c.args), "The app is locked. Log in again.") << c.command;
}

}  // namespace
}  // namespace tov
