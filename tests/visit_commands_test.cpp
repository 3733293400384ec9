// The visit commands through the command table, on a real workspace.
#include <gtest/gtest.h>

#include <string>

#include "db/client_values.h"
#include "db/clients.h"
#include "db/fields.h"
#include "db/visits.h"
#include "support/test_data_dir.h"
#include "support/workspace.h"

namespace tov {
namespace {

using test::TestWorkspace;

// Messages the commands answer with, compared as exact text.
constexpr const char* kBadDate = "Enter a valid visit date.";
constexpr const char* kNoClient = "That client no longer exists.";
constexpr const char* kNoVisit = "That visit no longer exists.";

// Each test gets its own workspace with one text field named Name at position 0 and two clients:
// client_ for the visits, and other_ to show that nothing reaches another client.
class VisitCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    FieldInput name;
    name.label = "Name";
    name.kind = "text";
    ASSERT_TRUE(insert_field(ws_.db(), name, 0));
    client_ = new_client("Ann");
    other_ = new_client("Bob");
    // Stamp the clients in the past, so a change of updatedAt would show.
    ws_.exec(
        "UPDATE clients SET created_at = '2020-01-01T00:00:00', updated_at = "
        "'2020-01-01T00:00:00'");
  }

  // Builds the client's values from an object keyed by the first loaded field's key, which is the
  // Name field here, inserts the row and answers its id.
  std::int64_t new_client(const char* name) {
    auto fields = load_fields(ws_.db(), false);
    auto values = client_values_from_input(*fields, Json{{(*fields)[0].key, name}}, true);
    return *insert_client_row(ws_.db(), *values);
  }

  // "at:planned:comment" of each visit of `client`, in list order.
  std::string visits(std::int64_t client) {
    // Reads through the list_visits command, so the order is the command's. Each visit becomes at,
    // then P for planned or C for completed, then the comment or - for none, joined by commas, for
    // example 2024-06-01:P:keep; no visits give an empty string.
    Json list = ws_.ok("list_visits", {{"clientId", client}});
    std::string out;
    for (const Json& v : list) {
      if (!out.empty()) out += ",";
      out += v["at"].get<std::string>() + ":" + (v["planned"].get<bool>() ? "P" : "C") + ":" +
             (v["comment"].is_null() ? "-" : v["comment"].get<std::string>());
    }
    return out;
  }

  // Call it only while the client has a planned visit: with none, scalar answers an empty string,
  // which std::stoll refuses by throwing.
  std::int64_t planned_id(std::int64_t client) {
    return std::stoll(ws_.scalar("SELECT id FROM visits WHERE planned = 1 AND client_id = " +
                                 std::to_string(client)));
  }

  TestWorkspace ws_;
  std::int64_t client_ = 0;
  std::int64_t other_ = 0;
};

// The add answer holds two members, visits first: the client's visit list and the client row. The
// visit has seven members in a set order, its at and comment trimmed, and equal stamps because it
// is new; the client's lastVisit follows the visit while its updatedAt keeps the 2020 stamp from
// SetUp, so adding a visit doesn't stamp the client.
TEST_F(VisitCommands, AnswerHoldsTheVisitsAndTheRefreshedClient) {
  Json r =
      ws_.ok("add_visit", {{"clientId", client_}, {"at", " 2024-03-05 "}, {"comment", " ok "}});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r.begin().key(), "visits");
  const Json& v = r["visits"][0];
  EXPECT_EQ(v.size(), 7u);
  std::string order;
  for (auto it = v.begin(); it != v.end(); ++it) order += it.key() + ",";
  EXPECT_EQ(order, "id,clientId,at,planned,comment,createdAt,updatedAt,");
  EXPECT_EQ(v["clientId"], client_);
  EXPECT_EQ(v["at"], "2024-03-05");
  EXPECT_EQ(v["planned"], false);
  EXPECT_EQ(v["comment"], "ok");
  EXPECT_EQ(v["createdAt"], v["updatedAt"]);
  EXPECT_EQ(r["client"]["id"], client_);
  EXPECT_EQ(r["client"]["lastVisit"], "2024-03-05");
  EXPECT_TRUE(r["client"]["nextVisit"].is_null());
  EXPECT_EQ(r["client"]["updatedAt"], "2020-01-01T00:00:00");
}

// Compares whole answer texts. The stored created_at equals itself passed through strftime, which
// pins its format to YYYY-MM-DDTHH:MM:SS with nothing more; the visit's members keep their set
// order while the client's come sorted by name, f1 being the Name field's key; list_visits answers
// the same visit text inside an array.
TEST_F(VisitCommands, AnswerTextIsExact) {
  auto [ok, text] =
      ws_.run("add_visit", {{"clientId", client_}, {"at", "2024-03-05"}, {"comment", "a \"b\""}});
  ASSERT_TRUE(ok) << text;
  const std::string stamp = ws_.scalar("SELECT created_at FROM visits");
  EXPECT_EQ(stamp, ws_.scalar("SELECT strftime('%Y-%m-%dT%H:%M:%S', created_at) FROM visits"));
  const std::string visit = "{\"id\":1,\"clientId\":" + std::to_string(client_) +
                            ",\"at\":\"2024-03-05\",\"planned\":false,\"comment\":\"a \\\"b\\\"\","
                            "\"createdAt\":\"" +
                            stamp + "\",\"updatedAt\":\"" + stamp + "\"}";
  EXPECT_EQ(text, "{\"visits\":[" + visit +
                      "],\"client\":{\"createdAt\":\"2020-01-01T00:00:00\",\"f1\":\"Ann\",\"id\":" +
                      std::to_string(client_) +
                      ",\"lastVisit\":\"2024-03-05\",\"nextVisit\":null,"
                      "\"updatedAt\":\"2020-01-01T00:00:00\"}}");
  EXPECT_EQ(ws_.run("list_visits", {{"clientId", client_}}).second, "[" + visit + "]");
}

// Back-dated stamps show that update_visit keeps createdAt and sets updatedAt to the local time of
// the call, checked between readings taken just before and just after; leaving the comment out
// clears it, and the visit stays planned.
TEST_F(VisitCommands, UpdateRenewsOnlyTheVisitsUpdatedAt) {
  ws_.ok("plan_visit", {{"clientId", client_}, {"at", "2024-06-01"}, {"comment", "c"}});
  ws_.exec(
      "UPDATE visits SET created_at = '2021-01-01T00:00:00', updated_at = '2021-01-01T00:00:00'");
  const auto now = [&] {
    // Local time in the stamps' format, so plain text comparison orders it with them.
    return ws_.scalar("SELECT strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime')");
  };
  const std::string before = now();
  const Json v =
      ws_.ok("update_visit", {{"id", planned_id(client_)}, {"at", "2024-06-02"}})["visits"][0];
  const std::string after = now();
  EXPECT_EQ(v["createdAt"], "2021-01-01T00:00:00");
  const std::string updated = v["updatedAt"];
  EXPECT_LE(before, updated);
  EXPECT_LE(updated, after);
  EXPECT_EQ(v["planned"], true);
  EXPECT_TRUE(v["comment"].is_null());
}

// Planned visits come first, then completed ones by at, latest first: 2024-05-01T08:00 sorts after
// the bare day, and of the two equal bare days the one added later is listed first. Seconds are
// dropped and a comment of only spaces is stored as none. lastVisit stays the latest completed
// date when an older visit is added, nextVisit is the planned date even when it lies before
// lastVisit, and an unknown client lists as an empty array.
TEST_F(VisitCommands, ListOrdersPlannedFirstThenLatestAt) {
  ws_.ok("add_visit", {{"clientId", client_}, {"at", "2024-05-01"}});
  ws_.ok("add_visit", {{"clientId", client_}, {"at", "2024-05-01 08:00:59"}});
  ws_.ok("plan_visit", {{"clientId", client_}, {"at", "2024-01-10"}, {"comment", "   "}});
  ws_.ok("add_visit", {{"clientId", client_}, {"at", "2024-05-01"}, {"comment", "later"}});
  EXPECT_EQ(visits(client_),
            "2024-01-10:P:-,2024-05-01T08:00:C:-,2024-05-01:C:later,2024-05-01:C:-");
  Json c = ws_.ok("add_visit", {{"clientId", client_}, {"at", "2023-01-01"}})["client"];
  EXPECT_EQ(c["lastVisit"], "2024-05-01T08:00");  // a date with a time sorts after the day
  EXPECT_EQ(c["nextVisit"], "2024-01-10");
  EXPECT_EQ(ws_.ok("list_visits", {{"clientId", 999}}), Json::array());
}

// One command with the state expected right after it; the marks are replaced before the arguments
// are parsed as JSON.
struct Step {
  const char* command;
  const char* args;  // JSON; $C is the client id, $P the planned visit's id, $V the latest visit's
  const char* visits;  // the client's visits afterwards
  const char* last;    // client.lastVisit afterwards ("" for null)
  const char* next;    // client.nextVisit afterwards ("" for null)
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

class VisitRules : public VisitCommands, public ::testing::WithParamInterface<Scenario> {};

// Every answer's visits must equal a fresh list_visits, and the client's updatedAt must keep its
// 2020 stamp through every change.
TEST_P(VisitRules, EachStepLeavesTheVisitsAndTheClientAsExpected) {
  for (const Step& step : GetParam().steps) {
    std::string args = step.args;
    // Replaces every occurrence of a two-character mark.
    auto put = [&](const std::string& mark, const std::string& value) {
      for (std::size_t p; (p = args.find(mark)) != std::string::npos;) args.replace(p, 2, value);
    };
    put("$C", std::to_string(client_));
    // Only when the step uses it, since planned_id needs a planned visit to exist.
    if (args.find("$P") != std::string::npos) put("$P", std::to_string(planned_id(client_)));
    // The highest visit id in the whole table; other_ never gets visits, so this is the client's
    // most recently added visit still present.
    put("$V", ws_.scalar("SELECT max(id) FROM visits"));
    Json r = ws_.ok(step.command, Json::parse(args));
    SCOPED_TRACE(std::string(step.command) + " " + args);
    EXPECT_EQ(visits(client_), step.visits);
    EXPECT_EQ(r["visits"], ws_.ok("list_visits", {{"clientId", client_}}));
    auto text = [](const Json& v) { return v.is_null() ? std::string() : v.get<std::string>(); };
    EXPECT_EQ(text(r["client"]["lastVisit"]), step.last);
    EXPECT_EQ(text(r["client"]["nextVisit"]), step.next);
    EXPECT_EQ(r["client"]["updatedAt"], "2020-01-01T00:00:00");
  }
  EXPECT_EQ(visits(other_), "");  // nothing leaks to another client
}

// The scenarios show the visit rules. A second plan replaces the planned visit, and add_visit
// leaves it in place. complete_visit records a completed visit, deletes the planned one, and plans
// nextVisit when given, trimmed and without seconds. update_visit keeps a visit's planned state
// and replaces its comment, clearing it when none is given. lastVisit is the latest completed at
// and nextVisit the planned at, both recomputed after deletes and updates.
INSTANTIATE_TEST_SUITE_P(
    Cases, VisitRules,
    ::testing::Values(
        Scenario{"plan_twice_replaces",
                 {{"plan_visit", R"({"clientId":$C,"at":"2024-06-01","comment":"first"})",
                   "2024-06-01:P:first", "", "2024-06-01"},
                  {"plan_visit", R"({"clientId":$C,"at":"2020-02-02T09:05"})",
                   "2020-02-02T09:05:P:-", "", "2020-02-02T09:05"}}},
        Scenario{"add_leaves_the_planned_visit",
                 {{"plan_visit", R"({"clientId":$C,"at":"2024-06-01"})", "2024-06-01:P:-", "",
                   "2024-06-01"},
                  {"add_visit", R"({"clientId":$C,"at":"2024-05-01"})",
                   "2024-06-01:P:-,2024-05-01:C:-", "2024-05-01", "2024-06-01"}}},
        Scenario{"complete_without_next",
                 {{"plan_visit", R"({"clientId":$C,"at":"2024-06-01","comment":"plan"})",
                   "2024-06-01:P:plan", "", "2024-06-01"},
                  {"complete_visit", R"({"clientId":$C,"at":"2024-06-02","comment":"done"})",
                   "2024-06-02:C:done", "2024-06-02", ""}}},
        Scenario{
            "complete_with_next",
            {{"plan_visit", R"({"clientId":$C,"at":"2024-06-01"})", "2024-06-01:P:-", "",
              "2024-06-01"},
             {"complete_visit",
              R"({"clientId":$C,"at":"2024-06-01","comment":"done","nextVisit":" 2025-06-01 10:00:00 "})",
              "2025-06-01T10:00:P:-,2024-06-01:C:done", "2024-06-01", "2025-06-01T10:00"}}},
        Scenario{"complete_without_a_planned_visit",
                 {{"complete_visit", R"({"clientId":$C,"at":"2024-06-01","nextVisit":null})",
                   "2024-06-01:C:-", "2024-06-01", ""}}},
        Scenario{"complete_keeps_the_latest_as_last",
                 {{"add_visit", R"({"clientId":$C,"at":"2024-09-01"})", "2024-09-01:C:-",
                   "2024-09-01", ""},
                  {"complete_visit", R"({"clientId":$C,"at":"2024-06-01"})",
                   "2024-09-01:C:-,2024-06-01:C:-", "2024-09-01", ""}}},
        Scenario{"update_planned_keeps_it_planned_and_clears_the_comment",
                 {{"plan_visit", R"({"clientId":$C,"at":"2024-06-01","comment":"c"})",
                   "2024-06-01:P:c", "", "2024-06-01"},
                  {"update_visit", R"({"id":$P,"at":"2023-01-01"})", "2023-01-01:P:-", "",
                   "2023-01-01"}}},
        Scenario{"update_completed_keeps_it_completed",
                 {{"add_visit", R"({"clientId":$C,"at":"2024-06-01"})", "2024-06-01:C:-",
                   "2024-06-01", ""},
                  {"update_visit", R"({"id":$V,"at":"2024-07-01T07:30","comment":"moved"})",
                   "2024-07-01T07:30:C:moved", "2024-07-01T07:30", ""}}},
        Scenario{"delete_the_latest_falls_back_to_the_one_before",
                 {{"add_visit", R"({"clientId":$C,"at":"2024-05-01"})", "2024-05-01:C:-",
                   "2024-05-01", ""},
                  {"add_visit", R"({"clientId":$C,"at":"2024-07-01"})",
                   "2024-07-01:C:-,2024-05-01:C:-", "2024-07-01", ""},
                  {"delete_visit", R"({"id":$V})", "2024-05-01:C:-", "2024-05-01", ""}}},
        Scenario{"update_moves_the_latest_back",
                 {{"add_visit", R"({"clientId":$C,"at":"2024-05-01"})", "2024-05-01:C:-",
                   "2024-05-01", ""},
                  {"add_visit", R"({"clientId":$C,"at":"2024-07-01","comment":"x"})",
                   "2024-07-01:C:x,2024-05-01:C:-", "2024-07-01", ""},
                  {"update_visit", R"({"id":$V,"at":"2024-01-01","comment":"y"})",
                   "2024-05-01:C:-,2024-01-01:C:y", "2024-05-01", ""}}},
        Scenario{
            "complete_replaces_the_planned_visit_with_the_next",
            {{"plan_visit", R"({"clientId":$C,"at":"2024-06-01","comment":"plan"})",
              "2024-06-01:P:plan", "", "2024-06-01"},
             {"complete_visit",
              R"({"clientId":$C,"at":"2024-06-03T10:00","comment":null,"nextVisit":"2024-12-01"})",
              "2024-12-01:P:-,2024-06-03T10:00:C:-", "2024-06-03T10:00", "2024-12-01"}}},
        Scenario{"delete_planned_and_completed",
                 {{"add_visit", R"({"clientId":$C,"at":"2024-06-01"})", "2024-06-01:C:-",
                   "2024-06-01", ""},
                  {"plan_visit", R"({"clientId":$C,"at":"2024-08-01"})",
                   "2024-08-01:P:-,2024-06-01:C:-", "2024-06-01", "2024-08-01"},
                  {"delete_visit", R"({"id":$P})", "2024-06-01:C:-", "2024-06-01", ""},
                  {"delete_visit", R"({"id":$V})", "", "", ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each refused call must leave the planned visit untouched. The date is checked before the client
// or visit is looked up, so client 999 with a bad date answers kBadDate. An empty nextVisit is
// refused, though null is accepted. Missing arguments or arguments of the wrong type are refused
// by the command table with its own message naming the argument.
TEST_F(VisitCommands, InvalidInputIsRefusedBeforeAnythingIsWritten) {
  ws_.ok("plan_visit", {{"clientId", client_}, {"at", "2024-06-01"}, {"comment", "keep"}});
  // One character past the 5000 limit.
  const std::string long_comment(5001, 'a');
  struct Case {
    const char* command;
    Json args;
    std::string error;
  };
  const Case cases[] = {
      {"add_visit", {{"clientId", client_}, {"at", "05.03.2024"}}, kBadDate},
      {"add_visit", {{"clientId", client_}, {"at", "2024-03-05T9:15"}}, kBadDate},
      {"add_visit", {{"clientId", client_}, {"at", "  "}}, kBadDate},
      {"plan_visit", {{"clientId", client_}, {"at", "2024-02-30"}}, kBadDate},
      {"add_visit",
       {{"clientId", client_}, {"at", "2024-03-05"}, {"comment", long_comment}},
       "Comments can be at most 5000 characters."},
      {"complete_visit",
       {{"clientId", client_}, {"at", "2024-06-01"}, {"nextVisit", ""}},
       kBadDate},
      {"complete_visit",
       {{"clientId", client_}, {"at", "x"}, {"nextVisit", "2024-07-01"}},
       kBadDate},
      {"add_visit", {{"clientId", 999}, {"at", "x"}}, kBadDate},  // the date comes first
      {"add_visit", {{"clientId", 999}, {"at", "2024-03-05"}}, kNoClient},
      {"plan_visit", {{"clientId", 999}, {"at", "2024-03-05"}}, kNoClient},
      {"complete_visit",
       {{"clientId", 999}, {"at", "2024-03-05"}, {"nextVisit", "2024-04-05"}},
       kNoClient},
      {"update_visit", {{"id", 999}, {"at", "2024-03-05"}}, kNoVisit},
      {"update_visit", {{"id", 999}, {"at", "nope"}}, kBadDate},
      {"delete_visit", {{"id", 999}}, kNoVisit},
      {"update_visit",
       {{"at", "2024-03-05"}},
       "invalid args `id` for command `update_visit`: command update_visit missing required key "
       "id"},
      {"add_visit",
       {{"clientId", client_}, {"at", 5}},
       "invalid args `at` for command `add_visit`: invalid type: integer `5`, expected a string"},
      {"list_visits",
       {{"clientId", 1.5}},
       "invalid args `clientId` for command `list_visits`: invalid type: floating point `1.5`, "
       "expected i64"},
  };
  for (const Case& c : cases) EXPECT_EQ(ws_.err(c.command, c.args), c.error) << c.args.dump();
  EXPECT_EQ(visits(client_), "2024-06-01:P:keep");
  // Still only the visit planned at the start.
  EXPECT_EQ(ws_.scalar("SELECT count(*) FROM visits"), "1");
}

// 5000 two-byte characters, 10000 bytes, are accepted; one more ASCII character makes 5001 and is
// refused.
TEST_F(VisitCommands, CommentLimitCountsCharactersNotBytes) {
  std::string accented;
  for (int i = 0; i < 5000; ++i) accented += "\xC4\x81";  // ā: two bytes each
  Json r =
      ws_.ok("add_visit", {{"clientId", client_}, {"at", "2024-03-05"}, {"comment", accented}});
  EXPECT_EQ(r["visits"][0]["comment"], accented);
  EXPECT_EQ(ws_.err("add_visit",
                    {{"clientId", client_}, {"at", "2024-03-05"}, {"comment", accented + "a"}}),
            "Comments can be at most 5000 characters.");
}

// After a delete, the same id answers kNoVisit to both a second delete and an update.
TEST_F(VisitCommands, DeletedVisitIsGoneForUpdateAndDelete) {
  ws_.ok("add_visit", {{"clientId", client_}, {"at", "2024-03-05"}});
  const std::int64_t id = std::stoll(ws_.scalar("SELECT max(id) FROM visits"));
  ws_.ok("delete_visit", {{"id", id}});
  EXPECT_EQ(ws_.err("delete_visit", {{"id", id}}), kNoVisit);
  EXPECT_EQ(ws_.err("update_visit", {{"id", id}, {"at", "2024-03-05"}}), kNoVisit);
}

// A change that fails in the database leaves the visits as they were: the planned visit
// that plan_visit and complete_visit delete first included. The error is logged.
TEST_F(VisitCommands, DatabaseFailureRollsTheWholeChangeBack) {
  // Each trigger aborts a single statement of one command (an insert of a planned or completed
  // visit, an update or a delete), so every step that command takes before that statement must be
  // undone too.
  struct Case {
    const char* trigger;
    const char* command;
    const char* args;  // $C the client, $P its planned visit
  };
  const Case cases[] = {
      {"BEFORE INSERT ON visits WHEN NEW.planned = 1", "plan_visit",
       R"({"clientId":$C,"at":"2024-07-01"})"},
      {"BEFORE INSERT ON visits WHEN NEW.planned = 0", "complete_visit",
       R"({"clientId":$C,"at":"2024-06-02"})"},
      {"BEFORE INSERT ON visits WHEN NEW.planned = 1", "complete_visit",
       R"({"clientId":$C,"at":"2024-06-02","nextVisit":"2024-09-01"})"},
      {"BEFORE UPDATE ON visits", "update_visit", R"({"id":$P,"at":"2024-07-01"})"},
      {"BEFORE DELETE ON visits", "delete_visit", R"({"id":$P})"},
  };
  ws_.ok("add_visit", {{"clientId", client_}, {"at", "2024-05-01"}});
  ws_.ok("plan_visit", {{"clientId", client_}, {"at", "2024-06-01"}, {"comment", "keep"}});
  for (const Case& c : cases) {
    std::string args = c.args;
    // Each argument text holds exactly one mark, $C for the client or $P for its planned visit.
    args.replace(args.find('$'), 2,
                 args.find("$C") != std::string::npos ? std::to_string(client_)
                                                      : std::to_string(planned_id(client_)));
    SCOPED_TRACE(std::string(c.command) + " " + args);
    // The trigger has the same name t every time; dropping it at the end of each case lets the
    // next case create it again.
    ws_.exec(std::string("CREATE TRIGGER t ") + c.trigger +
             " BEGIN SELECT RAISE(ABORT, 'visits are full'); END");
    // Starts from no log, so the count below is this failure's entry alone.
    test::remove_error_log();
    EXPECT_EQ(ws_.err(c.command, Json::parse(args)), "Database error: visits are full");
    EXPECT_EQ(test::error_log_lines(), 1u);
    EXPECT_EQ(visits(client_), "2024-06-01:P:keep,2024-05-01:C:-");
    // Non-zero autocommit means the failed change left no transaction open on the Session's
    // connection.
    EXPECT_TRUE(sqlite3_get_autocommit(ws_.db()));
    ws_.exec("DROP TRIGGER t");
  }
}

// The text 'no' stored in planned fails the read of column 3, planned, so listing answers a
// database error rather than a visit.
TEST_F(VisitCommands, StoredValueOfAnotherTypeIsADatabaseError) {
  ws_.ok("add_visit", {{"clientId", client_}, {"at", "2024-05-01"}});
  ws_.exec("UPDATE visits SET planned = 'no'");
  EXPECT_EQ(ws_.err("list_visits", {{"clientId", client_}}),
            "Database error: Invalid column type Text at index: 3, name: planned");
}

// Each call carries a bad date, so the lock message shows that the lock check runs before the
// arguments are checked.
TEST_F(VisitCommands, LockedWorkspaceRefusesEveryCommand) {
  ws_.lock();
  for (const char* command : {"list_visits", "add_visit", "plan_visit", "complete_visit"})
    EXPECT_EQ(ws_.err(command, {{"clientId", 1}, {"at", "bad"}}),
              "The app is locked. Log in again.");
  for (const char* command : {"update_visit", "delete_visit"})
    EXPECT_EQ(ws_.err(command, {{"id", 1}, {"at", "bad"}}), "The app is locked. Log in again.");
}

// parse_visit_date accepts a bare date with a tab before it and further bytes after it. It turns a
// date with a time into YYYY-MM-DDTHH:MM, dropping seconds and a trailing Z. It refuses impossible
// dates such as 2023-02-29, hours past 23 and single-digit hours, each with kBadDate.
TEST(ParseVisitDate, AcceptedFormsAndTheirStoredText) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: refused
  };
  const Case cases[] = {
      {"2024-03-05", "2024-03-05"},
      {"\t2024-03-05\xE2\x80\x83", "2024-03-05"},
      {"2024-03-05 09:15:30", "2024-03-05T09:15"},
      {"2024-03-05T14:30Z", "2024-03-05T14:30"},
      {"2024-02-29", "2024-02-29"},
      {"2023-02-29", nullptr},
      {"05.03.2024", nullptr},
      {"2024-03-05T9:15", nullptr},
      {"2024-03-05T24:00", nullptr},
      // Digits in every place, so that dates order as text: no sign before a part.
      {"+024-03-05", nullptr},
      {"2024-+3-05", nullptr},
      {"2024-03-05T+9:15", nullptr},
      {"2024-03-05T09:+5", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    Result<std::string> r = parse_visit_date(c.in);
    if (c.out) {
      ASSERT_TRUE(r) << c.in;
      EXPECT_EQ(*r, c.out);
    } else {
      ASSERT_FALSE(r) << c.in;
      EXPECT_EQ(r.error().text, kBadDate);
    }
  }
}

}  // namespace
}  // namespace tov
