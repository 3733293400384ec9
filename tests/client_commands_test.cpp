// The client commands through the real command table on a real workspace.
#include "commands/client_commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "commands/dispatcher.h"
#include "support/test_data_dir.h"
#include "support/workspace.h"

namespace tov {
namespace {

using test::TestWorkspace;

// A workspace with fields Name (text, required, f1), Visits (number, f2), VIP (boolean,
// f3) and Since (date, f4).
struct ClientWorkspace : TestWorkspace {
  // Every test below writes straight to the f1 to f4 columns this setup creates, so it runs first
  // in each test.
  ClientWorkspace() {
    ok("complete_setup",
       {{"fields",
         {{"Name", "text", true}, {"Visits", "number"}, {"VIP", "boolean"}, {"Since", "date"}}}});
  }
};

TEST(ClientCommands, ListIsExactForASmallFixture) {
  ClientWorkspace ws;
  EXPECT_EQ(ws.run("list_clients").second, "[]");
  // Rows go in by SQL with fixed ids and stamps so the expected text can be written out in full;
  // client 2 carries NULLs to show they list as null.
  ws.exec(
      "INSERT INTO clients (id, created_at, updated_at, f1, f2, f3, f4) VALUES "
      "(1, '2024-01-02T08:00:00', '2024-01-03T09:00:00', 'Ann', 3.0, 1, '2020-05-06'),"
      "(2, '2024-02-01T10:00:00', '2024-02-01T10:00:00', 'B\u00f6b \"the\" \\', NULL, 0, NULL)");
  // Client 1 gets two completed visits on one day, one timed and one not; client 2 only a planned
  // one, which becomes its nextVisit and leaves lastVisit null.
  ws.exec(
      "INSERT INTO visits (client_id, at, planned, created_at, updated_at) VALUES "
      "(1, '2024-03-05', 0, 'c', 'u'), (1, '2024-03-05T09:00', 0, 'c', 'u'),"
      "(2, '2024-06-01T10:30', 1, 'c', 'u')");
  const auto [ok, text] = ws.run("list_clients");
  ASSERT_TRUE(ok) << text;
  // The list runs from the highest id down with keys in alphabetical order; 1 and 0 show as true
  // and false, f2 prints as 3.0, and the timed visit, which also sorts after the bare date as
  // text, is client 1's lastVisit.
  EXPECT_EQ(text,
            "[{\"createdAt\":\"2024-02-01T10:00:00\",\"f1\":\"B\u00f6b \\\"the\\\" \\\\\","
            "\"f2\":null,\"f3\":false,\"f4\":null,\"id\":2,\"lastVisit\":null,"
            "\"nextVisit\":\"2024-06-01T10:30\",\"updatedAt\":\"2024-02-01T10:00:00\"},"
            "{\"createdAt\":\"2024-01-02T08:00:00\",\"f1\":\"Ann\",\"f2\":3.0,\"f3\":true,"
            "\"f4\":\"2020-05-06\",\"id\":1,\"lastVisit\":\"2024-03-05T09:00\",\"nextVisit\":null,"
            "\"updatedAt\":\"2024-01-03T09:00:00\"}]");

  // An archived field leaves the objects; restoring it brings its values back.
  ws.ok("set_field_archived", {{"id", 4}, {"archived", true}});
  // Archiving field 4 removes the f4 key; index 1 is Ann, because the newest client comes first.
  EXPECT_EQ(ws.ok("list_clients")[1].contains("f4"), false);
  ws.ok("set_field_archived", {{"id", 4}, {"archived", false}});
  // The value survived the archiving, so archiving hides the field in the answer without clearing
  // the column.
  EXPECT_EQ(ws.ok("list_clients")[1]["f4"], "2020-05-06");
}

// Stored times are local times of the zone the system has when each command runs: a zone
// changed while the program runs applies from the next command on.
TEST(ClientCommands, StoredTimesFollowTheTimeZoneOfEachCommand) {
  ClientWorkspace ws;
  // TZ is copied before any setenv, which may overwrite the text getenv pointed at, and is
  // restored afterwards so later tests see the process's own zone.
  const char* before = std::getenv("TZ");
  const std::string saved = before ? before : "";
  // Saves a new client under the given zone and reads createdAt back as if it were UTC with
  // timegm, so the three results differ by the zones' offsets rather than by the real instant.
  auto created_in = [&](const char* zone) {
    setenv("TZ", zone, 1);
    const Json client = ws.ok("save_client", {{"id", nullptr}, {"values", {{"f1", "Ann"}}}});
    std::tm t{};
    const std::string at = client["createdAt"];
    EXPECT_EQ(std::sscanf(at.c_str(), "%d-%d-%dT%d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday,
                          &t.tm_hour, &t.tm_min, &t.tm_sec),
              6)
        << at;
    // struct tm counts years from 1900 and months from 0, while the stamp holds calendar numbers.
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    return timegm(&t);
  };
  // POSIX TZ strings give the offset west of UTC, so "<+14>-14" is fourteen hours ahead and
  // "<-10>10" ten behind: a save at 12:00 UTC reads 02:00 the next day in the first.
  const std::time_t utc = created_in("UTC0");
  const std::time_t ahead = created_in("<+14>-14");
  const std::time_t behind = created_in("<-10>10");
  if (before)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  // The 120-second margin covers the time that passes between the three saves.
  EXPECT_NEAR(static_cast<double>(ahead - utc), 14 * 3600, 120);
  EXPECT_NEAR(static_cast<double>(behind - utc), -10 * 3600, 120);
}

// A drop-down value that was removed from the field's options stays with the clients that
// hold it: saving such a client unchanged keeps it, while the value can't be given anew.
TEST(ClientCommands, AValueNoLongerAnOptionIsKeptOnlyByTheClientHoldingIt) {
  ClientWorkspace ws;
  // Builds an options list of one [value, color] pair.
  auto options = [](const char* value, const char* color) {
    return Json::array({Json::array({value, color})});
  };
  const Json field =
      ws.ok("add_field",
            {{"field",
              {{"label", "Status"}, {"kind", "select"}, {"options", options("Active", "green")}}}});
  // The new field's key is also its column in clients, as the final SELECT uses it.
  const std::string key = field["key"];
  const Json holder =
      ws.ok("save_client", {{"id", nullptr}, {"values", {{"f1", "Ann"}, {key, "Active"}}}});
  const Json other = ws.ok("save_client", {{"id", nullptr}, {"values", {{"f1", "Bo"}}}});
  // Replacing the only option leaves Ann holding a value that is no longer offered.
  ws.ok("update_field",
        {{"id", field["id"]},
         {"field",
          {{"label", "Status"}, {"kind", "select"}, {"options", options("Closed", "red")}}}});

  // The cases run in order on the same clients: the holder keeps Active until it moves to Closed,
  // after which Active is refused for it as well.
  struct Case {
    const char* name;
    Json id;
    Json values;
    const char* refused;  // null: saved
  } cases[] = {
      {"the holder saved unchanged", holder["id"], {{"f1", "Ann"}, {key, "Active"}}, nullptr},
      {"the holder, other fields changed",
       holder["id"],
       {{"f1", "Ann B"}, {key, "Active"}},
       nullptr},
      {"another client given it",
       other["id"],
       {{"f1", "Bo"}, {key, "Active"}},
       "\"Active\" isn't an option for Status."},
      {"a new client given it",
       nullptr,
       {{"f1", "Cy"}, {key, "Active"}},
       "\"Active\" isn't an option for Status."},
      {"the holder given another non-option",
       holder["id"],
       {{key, "Paused"}},
       "\"Paused\" isn't an option for Status."},
      {"the holder, in other letter case",
       holder["id"],
       {{key, "active"}},
       "\"active\" isn't an option for Status."},
      {"the holder moved to an option", holder["id"], {{key, "Closed"}}, nullptr},
      {"the holder, once it moved on",
       holder["id"],
       {{key, "Active"}},
       "\"Active\" isn't an option for Status."},
  };
  for (const Case& c : cases) {
    auto [ok, text] = ws.run("save_client", {{"id", c.id}, {"values", c.values}});
    if (!c.refused) {
      EXPECT_TRUE(ok) << c.name << ": " << text;
      continue;
    }
    EXPECT_FALSE(ok) << c.name;
    // The refusal arrives as JSON text, so it is parsed before comparing with the plain message.
    EXPECT_EQ(Json::parse(text), c.refused) << c.name;
  }
  // None of the refused cases wrote anything: the column still holds the last accepted value.
  EXPECT_EQ(ws.scalar("SELECT " + key + " FROM clients WHERE id = " + holder["id"].dump()),
            "Closed");
}

TEST(ClientCommands, SaveNewAndUpdate) {
  ClientWorkspace ws;
  // The name is trimmed, "2,5" with a decimal comma reads as 2.5, and the unknown key f9 does not
  // refuse the save.
  const Json created = ws.ok(
      "save_client",
      {{"id", nullptr}, {"values", {{"f1", " Ann "}, {"f2", "2,5"}, {"f3", true}, {"f9", "x"}}}});
  EXPECT_EQ(created["id"], 1);
  EXPECT_EQ(created["f1"], "Ann");
  EXPECT_EQ(created["f2"], 2.5);
  EXPECT_EQ(created["f3"], true);
  EXPECT_EQ(created["f4"], nullptr);
  EXPECT_EQ(created["lastVisit"], nullptr);
  EXPECT_EQ(created["nextVisit"], nullptr);
  EXPECT_EQ(created["createdAt"], created["updatedAt"]);
  // createdAt is local time to the second with no zone: 19 characters.
  EXPECT_EQ(created["createdAt"].get<std::string>().size(), 19u);  // 2024-03-05T14:30:00

  // An update with no values renews only updatedAt.
  ws.exec(
      "UPDATE clients SET created_at = '2000-01-01T00:00:00', updated_at = '2000-01-01T00:00:00'");
  // The stamps were set back by SQL so that an empty update renewing only updatedAt is visible.
  const Json touched = ws.ok("save_client", {{"id", 1}, {"values", Json::object()}});
  EXPECT_EQ(touched["createdAt"], "2000-01-01T00:00:00");
  EXPECT_NE(touched["updatedAt"], "2000-01-01T00:00:00");
  EXPECT_EQ(touched["f1"], "Ann");
  EXPECT_EQ(touched["f2"], 2.5);

  // Named keys change; null or blank clears an optional field.
  const Json updated = ws.ok(
      "save_client", {{"id", 1}, {"values", {{"f2", nullptr}, {"f4", "2024-02-29"}, {"f3", 1}}}});
  // f2 given null is cleared, and f3 given the number 1 instead of a boolean is stored as null,
  // not true.
  EXPECT_EQ(updated["f2"], nullptr);
  EXPECT_EQ(updated["f3"], nullptr);
  EXPECT_EQ(updated["f4"], "2024-02-29");
  // f1 was not named in this update, so it keeps its value.
  EXPECT_EQ(updated["f1"], "Ann");

  // The answer is the stored row, byte for byte what the list shows.
  const auto [ok, list] = ws.run("list_clients");
  // Both the re-serialized answer and, below, the raw answer text must equal the list's element
  // byte for byte.
  EXPECT_EQ(list, "[" + to_compact(updated) + "]");
  const auto [saved_ok, saved] = ws.run("save_client", {{"id", 1}, {"values", Json::object()}});
  EXPECT_EQ(ws.run("list_clients").second, "[" + saved + "]");

  // A new client is added with a higher id and listed first.
  ws.ok("save_client", {{"values", {{"f1", "Bo"}}}});
  EXPECT_EQ(ws.ok("list_clients")[0]["f1"], "Bo");
}

TEST(ClientCommands, SaveRefusals) {
  ClientWorkspace ws;
  ws.ok("save_client", {{"values", {{"f1", "Ann"}}}});
  // Both Visits and Since are invalid in one case, yet the Visits error is given; id 99 with a bad
  // date reports the date, not the missing client, so values are checked first.
  struct Case {
    Json args;
    const char* error;
  } cases[] = {
      {{{"values", Json::object()}}, "Name is required."},
      {{{"values", {{"f1", "  "}}}}, "Name is required."},
      {{{"id", 1}, {"values", {{"f1", nullptr}}}}, "Name is required."},
      {{{"id", 1}, {"values", {{"f1", ""}}}}, "Name is required."},
      {{{"id", 1}, {"values", {{"f2", "1.234,5"}}}}, "Visits must be a number."},
      {{{"id", 1}, {"values", {{"f4", "2023-02-29"}, {"f2", "x"}}}}, "Visits must be a number."},
      {{{"id", 99}, {"values", {{"f1", "Bo"}}}}, "That client no longer exists."},
      {{{"id", 99}, {"values", {{"f4", "soon"}}}}, "Since must be a valid date."},
      {{{"id", 1}},
       "invalid args `values` for command `save_client`: command save_client missing "
       "required key values"},
      {{{"id", "1"}, {"values", Json::object()}},
       "invalid args `id` for command `save_client`: invalid type: string, expected i64"},
      {{{"values", Json::array()}},
       "invalid args `values` for command `save_client`: invalid type: sequence, expected a map"},
  };
  for (const Case& c : cases) EXPECT_EQ(ws.err("save_client", c.args), c.error) << c.args.dump();
  // One row still named Ann means none of the refused calls wrote or changed anything.
  EXPECT_EQ(ws.scalar("SELECT count(*) || f1 FROM clients"), "1Ann");
  // An update that leaves a required field out keeps it.
  EXPECT_EQ(ws.ok("save_client", {{"id", 1}, {"values", {{"f2", 4}}}})["f1"], "Ann");
}

TEST(ClientCommands, DeleteCountsAndTakesTheVisits) {
  ClientWorkspace ws;
  for (int i = 0; i < 5; ++i) ws.ok("save_client", {{"values", {{"f1", "c" + std::to_string(i)}}}});
  ws.exec(
      "INSERT INTO visits (client_id, at, planned, created_at, updated_at) VALUES "
      "(5, '2024-01-01', 0, 'c', 'u'), (5, '2024-02-01', 1, 'c', 'u'), (4, '2024-01-01', 0, 'c', "
      "'u')");
  // The duplicate 5 and the unknown 999 are not counted: the answer is the number of clients
  // removed.
  EXPECT_EQ(ws.run("delete_clients", {{"ids", {5, 5, 999}}}).second, "1");
  // Client 5's two visits went with it, leaving only client 4's.
  EXPECT_EQ(ws.scalar("SELECT count(*) FROM visits"), "1");
  EXPECT_EQ(ws.run("delete_clients", {{"ids", Json::array()}}).second, "0");
  EXPECT_EQ(ws.run("delete_clients", {{"ids", {1, 2, 3}}}).second, "3");
  EXPECT_EQ(ws.scalar("SELECT group_concat(id) FROM clients"), "4");
  // A non-integer id refuses the whole call.
  EXPECT_EQ(ws.err("delete_clients", {{"ids", {1.5}}}),
            "invalid args `ids` for command `delete_clients`: invalid type: floating point `1.5`, "
            "expected i64");
  // The next new client never reuses a deleted id.
  EXPECT_EQ(ws.ok("save_client", {{"values", {{"f1", "new"}}}})["id"], 6);
}

// Two threads call run directly, 40 saves each; 80 distinct ids and names show no save was lost or
// shared another's id.
TEST(ClientCommands, ConcurrentSavesAllLand) {
  ClientWorkspace ws;
  constexpr int kPerThread = 40;
  auto saver = [&](const char* prefix) {
    for (int i = 0; i < kPerThread; ++i) {
      auto [ok, text] = ws.run("save_client", {{"values", {{"f1", prefix + std::to_string(i)}}}});
      EXPECT_TRUE(ok) << text;
    }
  };
  std::thread a(saver, "a"), b(saver, "b");
  a.join();
  b.join();
  EXPECT_EQ(ws.scalar("SELECT count(DISTINCT id) || ',' || count(DISTINCT f1) FROM clients"),
            "80,80");
}

// Saves sent at once through the dispatcher's workers run one after the other: each
// answer is the client as that save left it, never with another save's values mixed in
// between its write and its read-back.
TEST(ClientCommands, SavesSentAtOnceEachAnswerTheirOwnWrite) {
  ClientWorkspace ws;
  ws.ok("save_client", {{"values", {{"f1", "first"}}}});
  constexpr int kCalls = 200;
  std::mutex mutex;
  std::vector<std::pair<bool, std::string>> answers;
  {
    // The block destroys the dispatcher before the answers are checked, after wait_idle has let
    // every call finish.
    Dispatcher dispatcher(ws.state(), 8);
    for (int i = 0; i < kCalls; ++i) {
      // Odd calls update client 1, even ones create a client.
      const Json values = {{"f1", "n" + std::to_string(i)}, {"f2", i}, {"f3", i % 3 == 0}};
      Json args = {{"values", values}};
      // Odd i adds id 1, so those calls update; even ones have no id and create.
      if (i % 2) args["id"] = 1;
      // invoke must accept each call; the reply may run on a worker thread, so answers is guarded
      // by the mutex.
      ASSERT_TRUE(dispatcher.invoke("save_client", std::move(args), [&](bool ok, std::string json) {
        std::lock_guard lock(mutex);
        answers.emplace_back(ok, std::move(json));
      }));
    }
    dispatcher.wait_idle();
  }
  ASSERT_EQ(answers.size(), static_cast<std::size_t>(kCalls));
  // Every call's own values come back exactly once.
  std::set<int> calls;
  std::set<std::int64_t> new_ids;
  for (const auto& [ok, text] : answers) {
    ASSERT_TRUE(ok) << text;
    const Json client = Json::parse(text);
    // f2 carries the call's index, read back as a double, so each answer can be matched to the
    // call that sent it.
    const int i = static_cast<int>(client["f2"].get<double>());
    EXPECT_TRUE(calls.insert(i).second) << "two answers show call " << i;
    EXPECT_EQ(client["f1"], "n" + std::to_string(i)) << text;
    EXPECT_EQ(client["f3"], i % 3 == 0) << text;
    // An answer has id 1 exactly when its call was an update.
    EXPECT_EQ(client["id"] == 1, i % 2 == 1) << text;
    if (i % 2 == 0) new_ids.insert(client["id"].get<std::int64_t>());
  }
  EXPECT_EQ(calls.size(), static_cast<std::size_t>(kCalls));
  EXPECT_EQ(new_ids.size(), static_cast<std::size_t>(kCalls / 2));
  // The first client plus one per even call: 1 + 100 = 101.
  EXPECT_EQ(ws.scalar("SELECT count(*) FROM clients"), std::to_string(1 + kCalls / 2));
}

TEST(ClientCommands, LockedWorkspaceRefusesEveryCommand) {
  ClientWorkspace ws;
  ws.lock();
  EXPECT_EQ(ws.err("list_clients"), "The app is locked. Log in again.");
  EXPECT_EQ(ws.err("save_client", {{"values", {{"f1", "x"}}}}), "The app is locked. Log in again.");
  EXPECT_EQ(ws.err("delete_clients", {{"ids", {1}}}), "The app is locked. Log in again.");
}

TEST(ClientCommands, DatabaseFailureIsReportedAndLogged) {
  // Called first to have the error log's directory, then the log is removed so the count starts at
  // zero.
  test::test_data_dir();  // the error log's directory
  test::remove_error_log();
  ClientWorkspace ws;
  // The trigger makes every insert into clients fail with its message.
  ws.exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON clients BEGIN SELECT RAISE(ABORT, 'disk says no'); "
      "END");
  EXPECT_EQ(ws.err("save_client", {{"values", {{"f1", "x"}}}}), "Database error: disk says no");
  ASSERT_EQ(test::error_log_lines(), 1u);
  std::ifstream in(test::test_data_dir() / "errors.jsonl");
  std::string line;
  std::getline(in, line);
  const Json entry = Json::parse(line);
  EXPECT_EQ(entry["source"], "backend");
  EXPECT_EQ(entry["message"], "Database error: disk says no");
  // A refused value is the user's message and is not logged.
  EXPECT_EQ(ws.err("save_client", {{"values", Json::object()}}), "Name is required.");
  EXPECT_EQ(test::error_log_lines(), 1u);
}

// 20,000 clients with 8 fields: the list is written straight from the rows, into a text
// reserved at the last list's size, so the second list must come out whole as well.
TEST(ClientCommands, ListOfTwentyThousandClients) {
  // Field kinds follow the array, f1 to f8, and each field is given the Gold option.
  TestWorkspace ws;
  Json inputs = Json::array();
  const char* kinds[] = {"text", "text", "email", "phone", "number", "date", "boolean", "select"};
  for (const char* kind : kinds)
    inputs.push_back(
        {{"label", kind}, {"kind", kind}, {"options", {{{"value", "Gold"}, {"color", "amber"}}}}});
  ws.ok("complete_setup", {{"fields", inputs}});
  // BEGIN and COMMIT put all the inserts in one transaction.
  ws.exec("BEGIN");
  // The recursive CTE yields i from 1 to 20000, one client each.
  ws.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
      "INSERT INTO clients (created_at, updated_at, f1, f2, f3, f4, f5, f6, f7, f8) "
      "SELECT '2024-03-05T14:30:00', '2024-03-05T14:30:00', 'Client ' || i, "
      "'Street ' || i || ', Town', 'c' || i || '@example.com', '+1 555 ' || i, i * 1.5, "
      "'2024-01-01', i % 2, 'Gold' FROM n");
  ws.exec(
      "INSERT INTO visits (client_id, at, planned, created_at, updated_at) "
      "SELECT id, '2024-02-01', 0, 'c', 'u' FROM clients");
  // Every client has a completed visit; every third id also gets a planned one.
  ws.exec(
      "INSERT INTO visits (client_id, at, planned, created_at, updated_at) "
      "SELECT id, '2024-06-01T09:00', 1, 'c', 'u' FROM clients WHERE id % 3 = 0");
  ws.exec("COMMIT");

  std::string first;
  // The second run lists again after the first has sized the text, and must give the same bytes.
  for (int run = 0; run < 2; ++run) {
    auto [ok, text] = ws.run("list_clients");
    ASSERT_TRUE(ok);
    if (run == 0) {
      const Json parsed = Json::parse(text);
      ASSERT_EQ(parsed.size(), 20000u);
      // Index 0 is id 20000, not a multiple of 3, so no planned visit; index 2 is id 19998, which
      // is.
      EXPECT_EQ(parsed[0]["id"], 20000);
      EXPECT_EQ(parsed[0]["nextVisit"], nullptr);
      EXPECT_EQ(parsed[2]["nextVisit"], "2024-06-01T09:00");
      EXPECT_EQ(parsed[19999]["id"], 1);
      EXPECT_EQ(parsed[19999]["lastVisit"], "2024-02-01");
      first = std::move(text);
    } else {
      EXPECT_EQ(text, first);
    }
  }
}

}  // namespace
}  // namespace tov
