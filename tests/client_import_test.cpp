// The client import through the real command table on a real workspace: rows stored
// with their visits, the problems of skipped rows, the reading of the rows, what a
// failing row or a full disk leaves behind, and the time a large import takes.
#include "db/client_import.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>

#include "commands/dispatcher.h"
#include "support/fault_vfs.h"
#include "support/pipe_runner.h"
#include "support/temp_dir.h"
#include "support/test_data_dir.h"
#include "support/workspace.h"

namespace tov {
namespace {

using test::TestWorkspace;

// The import reads its arguments as values (the pipe's calls) or from their text, storing
// the rows as it reads them (the window's): each test runs both ways.
enum class ArgsForm { Values, Text };

class ClientImport : public testing::TestWithParam<ArgsForm> {};

INSTANTIATE_TEST_SUITE_P(, ClientImport, testing::Values(ArgsForm::Values, ArgsForm::Text),
                         [](const auto& info) {
                           return info.param == ArgsForm::Values ? "Values" : "Text";
                         });

// Fields Name (text, required, f1), Email (f2), Visits (number, f3), VIP (boolean, f4),
// Since (date, f5), Level (select Gold/Silver, f6) and Old (text, f7, archived).
struct ImportWorkspace : TestWorkspace {
  explicit ImportWorkspace(ArgsForm form) {
    send_args_as_text(form == ArgsForm::Text);
    ok("complete_setup", Json::parse(R"({"fields":[["Name","text",true],["Email","email"],
        ["Visits","number"],["VIP","boolean"],["Since","date"],
        ["Level","select",false,true,[["Gold","amber"],["Silver","gray"]]],["Old","text"]]})"));
    ok("set_field_archived", {{"id", 7}, {"archived", true}});
  }

  // The summary's exact text.
  std::string import(const Json& rows) {
    auto [ok, text] = run("import_clients", {{"rows", rows}});
    EXPECT_TRUE(ok) << text;
    return text;
  }

  // "name|at:P|at:C" per client (visits as list_visits orders them), oldest client first.
  std::string stored() {
    std::string out;
    Json clients = ok("list_clients");
    for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
      if (!out.empty()) out += ",";
      out += (*it)["f1"].get<std::string>();
      for (const Json& v : ok("list_visits", {{"clientId", (*it)["id"]}}))
        out += "|" + v["at"].get<std::string>() + (v["planned"] ? ":P" : ":C") +
               (v["comment"].is_null() ? "" : ":comment");
    }
    return out;
  }
};

TEST_P(ClientImport, GoodRowsBecomeClientsWithTheirVisits) {
  ImportWorkspace ws(GetParam());
  const Json rows = {
      {{"line", 2},
       {"values",
        {{"f1", " Anna "},
         {"f2", "anna@example.lv"},
         {"f3", "12,5"},
         {"f4", true},
         {"f5", "2020-05-06"},
         {"f6", "Gold"},
         {"f7", "archived, so ignored"},
         {"f99", "no such field"},
         {"id", 500}}},
       {"lastVisit", "2024-03-05"},
       {"nextVisit", "2024-04-05T09:30"},
       {"extra", "ignored"}},
      // The array form, with and without the optional members at its end.
      {3, {{"f1", "Bo"}}, " 2024-03-05 14:30:59 ", nullptr},
      {4, {{"f1", "Cy"}}},
      {5, {{"f1", "Di"}}, nullptr, "2023-01-01"},
      {{"line", 6}, {"values", {{"f1", "Ed"}}}, {"lastVisit", nullptr}},
  };
  EXPECT_EQ(ws.import(rows), R"({"imported":5,"skipped":0,"problems":[]})");
  ws.lock();
  ws.reopen();  // all of it is on disk
  EXPECT_EQ(ws.stored(),
            "Anna|2024-04-05T09:30:P|2024-03-05:C,Bo|2024-03-05T14:30:C,Cy,Di|2023-01-01:P,Ed");
  const Json anna = ws.ok("list_clients").back();
  EXPECT_EQ(anna["id"], 1);
  EXPECT_EQ(anna["f1"], "Anna");
  EXPECT_EQ(anna["f3"], 12.5);
  EXPECT_EQ(anna["f4"], true);
  EXPECT_EQ(anna["f6"], "Gold");
  EXPECT_EQ(anna["lastVisit"], "2024-03-05");
  EXPECT_EQ(anna["nextVisit"], "2024-04-05T09:30");
  EXPECT_EQ(anna["createdAt"], anna["updatedAt"]);
  EXPECT_EQ(ws.scalar("SELECT count(*) FROM clients WHERE f7 IS NOT NULL"), "0");
  EXPECT_EQ(ws.scalar("SELECT count(*) FROM visits WHERE comment IS NOT NULL"), "0");
  // An empty list is an empty transaction.
  EXPECT_EQ(ws.import(Json::array()), R"({"imported":0,"skipped":0,"problems":[]})");
}

TEST_P(ClientImport, SkippedRowsAreNamedByTheirLineAndLeaveNothing) {
  ImportWorkspace ws(GetParam());
  struct Case {
    Json row;
    const char* problem;  // nullptr: stored
  };
  const Case cases[] = {
      {{{"line", 2}, {"values", {{"f1", "Ann"}}}}, nullptr},
      {{{"line", 3}, {"values", {{"f2", "x@y.z"}}}, {"lastVisit", "2024-01-01"}},
       "Line 3: Name is required."},
      {{{"line", 4}, {"values", {{"f1", "   "}}}}, "Line 4: Name is required."},
      // The visit dates are checked before the values.
      {{{"line", 5}, {"values", Json::object()}, {"nextVisit", "31.12.2024"}},
       "Line 5: Enter a valid visit date."},
      {{{"line", 6}, {"values", {{"f1", "Eve"}}}, {"lastVisit", ""}},
       "Line 6: Enter a valid visit date."},
      {{{"line", 7}, {"values", {{"f1", "Fay"}}}, {"lastVisit", "2024-01-01"}, {"nextVisit", " "}},
       "Line 7: Enter a valid visit date."},
      {{{"line", 8}, {"values", {{"f1", "Gus"}, {"f2", "gus.example.lv"}}}},
       "Line 8: Email doesn't look like an email address."},
      {{{"line", 9}, {"values", {{"f1", "Hal"}, {"f3", "1.234,5"}}}},
       "Line 9: Visits must be a number."},
      {{{"line", 10}, {"values", {{"f1", "Ivy"}, {"f5", "2023-02-29"}}}},
       "Line 10: Since must be a valid date."},
      {{{"line", 11}, {"values", {{"f1", "Jo"}, {"f6", "gold"}}}},
       "Line 11: \"gold\" isn't an option for Level."},
      // The file's line, not the place in the list; a boolean given text is no value.
      {{{"line", 4000000000u}, {"values", {{"f1", "Kim"}, {"f4", "true"}}}}, nullptr},
      {{{"line", 0}, {"values", {{"f1", "Lu"}, {"f3", ""}}}, {"nextVisit", "2024-02-29"}}, nullptr},
  };
  Json rows = Json::array();
  Json summary = {{"imported", 0}, {"skipped", 0}, {"problems", Json::array()}};
  for (const Case& c : cases) {
    rows.push_back(c.row);
    if (c.problem) {
      summary["skipped"] = summary["skipped"].get<int>() + 1;
      summary["problems"].push_back(c.problem);
    } else {
      summary["imported"] = summary["imported"].get<int>() + 1;
    }
  }
  EXPECT_EQ(ws.import(rows), to_compact(summary));
  EXPECT_EQ(ws.stored(), "Ann,Kim,Lu|2024-02-29:P");
  EXPECT_EQ(ws.scalar("SELECT count(*) FROM visits"), "1");
  EXPECT_EQ(ws.scalar("SELECT quote(f4) || quote(f3) FROM clients WHERE f1 = 'Kim'"), "NULLNULL");
}

TEST_P(ClientImport, OnlyTheFirstFiftyProblemsAreKept) {
  ImportWorkspace ws(GetParam());
  Json rows = Json::array();
  for (int i = 0; i < 60; ++i) rows.push_back({100 + i, Json::object()});
  rows.push_back({1, {{"f1", "Ok"}}});
  Json summary = Json::parse(ws.import(rows));
  EXPECT_EQ(summary["imported"], 1);
  EXPECT_EQ(summary["skipped"], 60);
  ASSERT_EQ(summary["problems"].size(), 50u);
  EXPECT_EQ(summary["problems"][0], "Line 100: Name is required.");
  EXPECT_EQ(summary["problems"][49], "Line 149: Name is required.");
}

TEST_P(ClientImport, UnreadableRowsRefuseTheWholeCall) {
  ImportWorkspace ws(GetParam());
  const std::string prefix = "invalid args `rows` for command `import_clients`: ";
  struct Case {
    const char* args;
    const char* reason;
  };
  const Case cases[] = {
      {R"({})", "command import_clients missing required key rows"},
      {R"({"rows":null})", "invalid type: null, expected a sequence"},
      {R"({"rows":{}})", "invalid type: map, expected a sequence"},
      {R"({"rows":[5]})", "invalid type: integer `5`, expected struct ImportRow"},
      {R"({"rows":["x"]})", "invalid type: string, expected struct ImportRow"},
      {R"({"rows":[{"values":{}}]})", "missing field `line`"},
      {R"({"rows":[{"line":2}]})", "missing field `values`"},
      {R"({"rows":[{"line":2,"values":null}]})", "invalid type: null, expected a map"},
      {R"({"rows":[{"line":2,"values":[]}]})", "invalid type: sequence, expected a map"},
      {R"({"rows":[{"line":-1,"values":{}}]})", "invalid value: integer `-1`, expected u64"},
      {R"({"rows":[{"line":2.0,"values":{}}]})",
       "invalid type: floating point `2.0`, expected u64"},
      {R"({"rows":[{"line":"2","values":{}}]})", "invalid type: string, expected u64"},
      {R"({"rows":[{"line":2,"values":{},"lastVisit":20240305}]})",
       "invalid type: integer `20240305`, expected a string"},
      {R"({"rows":[{"line":2,"values":{},"nextVisit":false}]})",
       "invalid type: boolean `false`, expected a string"},
      {R"({"rows":[[]]})", "invalid length 0, expected struct ImportRow with 4 elements"},
      {R"({"rows":[[2]]})", "invalid length 1, expected struct ImportRow with 4 elements"},
      {R"({"rows":[[2,{},null,null,null]]})", "invalid length 5, expected fewer elements in array"},
      {R"({"rows":[[2,{},7]]})", "invalid type: integer `7`, expected a string"},
      // A bad row after good ones: nothing is imported.
      {R"({"rows":[[2,{"f1":"Ann"}],[3,{"f1":"Bo"},null,1]]})",
       "invalid type: integer `1`, expected a string"},
  };
  test::remove_error_log();
  for (const Case& c : cases)
    EXPECT_EQ(ws.err("import_clients", Json::parse(c.args)), prefix + c.reason) << c.args;
  EXPECT_EQ(ws.scalar("SELECT count(*) FROM clients"), "0");
  EXPECT_EQ(test::error_log_lines(), 0u);

  // The arguments are read before the session is looked at.
  ws.lock();
  EXPECT_EQ(ws.err("import_clients", Json::parse(R"({"rows":[[2]]})")),
            prefix + "invalid length 1, expected struct ImportRow with 4 elements");
  EXPECT_EQ(ws.err("import_clients", Json::parse(R"({"rows":[[2,{"f1":"Ann"}]]})")),
            "The app is locked. Log in again.");
}

// From the text, rows are stored while the rest is still being read, a chunk at a time.
// The answer is still the one the whole text gives (its own faults first, then a row that
// is no row, then the session's), and a refused call leaves nothing stored.
TEST(ClientImportText, AnswersAsTheWholeTextReadsAndStoresNothingOfARefusedCall) {
  ImportWorkspace ws(ArgsForm::Text);
  std::string good;  // more rows than a chunk holds
  for (int i = 0; i < 1000; ++i)
    good += (i ? ",[" : "[") + std::to_string(i + 2) + R"(,{"f1":"Row )" + std::to_string(i) +
            R"("},"2024-01-01"])";
  const std::string prefix = "invalid args `rows` for command `import_clients`: ";
  const std::string not_json = "The call's arguments are not valid JSON.";
  struct Case {
    std::string args;
    std::string answer;
  };
  const Case cases[] = {
      {R"({"rows":[)" + good + R"(,[5,{"f1":"Bad"},7]]})",
       prefix + "invalid type: integer `7`, expected a string"},
      {R"({"rows":[)" + good + R"(,[5,{"f1":"Bad"},7],[6,{}]]})",
       prefix + "invalid type: integer `7`, expected a string"},
      // A row that is no row, then a fault of the text itself, which comes first.
      {R"({"rows":[)" + good + R"(,[5,{"f1":"Bad"},7]],})", not_json},
      {R"({"rows":[)" + good + "]", not_json},
      {R"({"rows":[)" + good + "]}" + std::string(1, '\0'), not_json},
      // The member named again: its last value is the one read.
      {R"({"rows":[)" + good + R"(],"rows":null})",
       prefix + "invalid type: null, expected a sequence"},
      {R"({"rows":[)" + good + R"(],"rows":{}})",
       prefix + "invalid type: map, expected a sequence"},
      {"[" + good + "]", "The arguments must be an object."},
  };
  const auto refuses_all = [&](std::string_view session) {
    for (const Case& c : cases) {
      SCOPED_TRACE(session);
      EXPECT_EQ(ws.run_text("import_clients", c.args), std::pair(false, to_compact(Json(c.answer))))
          << c.args.substr(c.args.size() - 40);
    }
  };
  test::remove_error_log();
  refuses_all("open");
  EXPECT_TRUE(sqlite3_get_autocommit(ws.db()));
  EXPECT_EQ(ws.scalar("SELECT count(*) FROM clients"), "0");
  EXPECT_EQ(test::error_log_lines(), 0u);

  // The last one's rows are the import, faults in the first forgotten; a "rows" deeper
  // down is only a value.
  EXPECT_EQ(ws.run_text("import_clients", R"({"meta":{"rows":[1]},"rows":[)" + good +
                                              R"(,[1,2]],"rows":[[2,{"f1":"Last","rows":[]}]]})"),
            std::pair(true, std::string(R"({"imported":1,"skipped":0,"problems":[]})")));
  EXPECT_EQ(ws.stored(), "Last");

  ws.lock();
  refuses_all("locked");
  EXPECT_EQ(ws.run_text("import_clients", R"({"rows":[)" + good + "]}"),
            std::pair(false, to_compact(Json(kLockedMessage))));
}

// A row whose write fails in the database leaves nothing of itself, whichever of its
// statements fails and however the failure undoes that statement; the rows around it go
// in.
TEST_P(ClientImport, RowFailingInTheDatabaseLeavesNothingOfItself) {
  struct Case {
    const char* trigger;
    const char* message;
  };
  const Case cases[] = {
      // The client insert itself.
      {"CREATE TRIGGER t BEFORE INSERT ON clients WHEN NEW.f1 = 'Bad' "
       "BEGIN SELECT RAISE(ABORT, 'no such clients'); END",
       "no such clients"},
      // The planned visit, after the client and its completed visit went in: ABORT
      // undoes only that statement, FAIL not even that.
      {"CREATE TRIGGER t BEFORE INSERT ON visits WHEN NEW.planned = 1 AND NEW.at = '2099-01-01' "
       "BEGIN SELECT RAISE(ABORT, 'no planned visits then'); END",
       "no planned visits then"},
      {"CREATE TRIGGER t AFTER INSERT ON visits WHEN NEW.planned = 1 AND NEW.at = '2099-01-01' "
       "BEGIN SELECT RAISE(FAIL, 'no planned visits then'); END",
       "no planned visits then"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trigger);
    ImportWorkspace ws(GetParam());
    ws.exec(c.trigger);
    test::remove_error_log();
    const Json rows = {
        {2, {{"f1", "Ann"}}, "2024-01-01", "2025-01-01"},
        {3, {{"f1", "Bad"}}, "2024-01-01", "2099-01-01"},
        {4, {{"f1", "Bad"}}, "2024-01-01", "2099-01-01"},
        {5, {{"f1", "Cy"}}, "2024-02-01", "2025-02-01"},
    };
    EXPECT_EQ(ws.import(rows), std::string("{\"imported\":2,\"skipped\":2,\"problems\":[") +
                                   "\"Line 3: Database error: " + c.message + "\"," +
                                   "\"Line 4: Database error: " + c.message + "\"]}");
    EXPECT_EQ(ws.stored(), "Ann|2025-01-01:P|2024-01-01:C,Cy|2025-02-01:P|2024-02-01:C");
    EXPECT_EQ(ws.scalar("SELECT count(*) FROM visits"), "4");
    EXPECT_EQ(test::error_log_lines(), 0u) << "a skipped row's error is not logged";
  }
}

// Rows go in by chunks: a write failing anywhere in a long import (the first row, in the
// middle of a chunk, the last row of one, the very last row) skips that row alone, the
// problems stay in line order, and every other row is stored once with its visits.
TEST_P(ClientImport, FailingWritesInALongImportSkipOnlyTheirRows) {
  ImportWorkspace ws(GetParam());
  ws.exec(
      "CREATE TRIGGER t BEFORE INSERT ON visits WHEN NEW.at = '2099-01-01' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const std::set<int> failing = {0, 100, 255, 256, 700, 999};
  Json rows = Json::array();
  for (int i = 0; i < 1000; ++i)
    rows.push_back({i + 2,
                    {{"f1", "Row " + std::to_string(i)}},
                    // Every tenth row has a field error, found before any write.
                    i % 10 == 3 ? Json("2024-13-01") : Json("2024-01-01"),
                    failing.contains(i) ? "2099-01-01" : "2025-01-01"});
  Json summary = Json::parse(ws.import(rows));
  EXPECT_EQ(summary["imported"], 1000 - 100 - failing.size());
  EXPECT_EQ(summary["skipped"], 100 + failing.size());
  // The first fifty problems, in line order: the database's refusals among the others.
  std::vector<std::string> expected;
  for (int i = 0; expected.size() < kMaxImportProblems; ++i) {
    const std::string line = "Line " + std::to_string(i + 2) + ": ";
    if (i % 10 == 3)
      expected.push_back(line + "Enter a valid visit date.");
    else if (failing.contains(i))
      expected.push_back(line + "Database error: refused");
  }
  EXPECT_EQ(summary["problems"], Json(expected));
  EXPECT_EQ(ws.scalar("SELECT count(*) FROM clients"), std::to_string(1000 - 100 - failing.size()));
  EXPECT_EQ(ws.scalar("SELECT count(*) FROM visits"),
            std::to_string(2 * (1000 - 100 - failing.size())));
  EXPECT_EQ(ws.scalar("SELECT count(*) FROM clients WHERE f1 IN ('Row 0', 'Row 255', 'Row 999')"),
            "0");
}

// Errors after which SQLite has rolled the transaction back itself end the import with
// that error: nothing is stored, not the rows before it nor any after it.
TEST_P(ClientImport, ErrorThatEndsTheTransactionStoresNothing) {
  struct Case {
    const char* name;
    const char* setup;
    const char* answer;
  };
  const Case cases[] = {
      {"a full disk", nullptr, "Database error: database or disk is full"},
      {"a trigger's rollback",
       "CREATE TRIGGER t BEFORE INSERT ON clients WHEN NEW.f1 = 'Row 300' "
       "BEGIN SELECT RAISE(ROLLBACK, 'gone'); END",
       "Database error: gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportWorkspace ws(GetParam());
    ws.ok("save_client", {{"values", {{"f1", "Kept"}}}});
    if (c.setup) {
      ws.exec(c.setup);
    } else {
      // Room for a few rows more than the workspace holds now, no more.
      const int pages = std::stoi(ws.scalar("PRAGMA page_count")) + 8;
      ws.exec("PRAGMA max_page_count = " + std::to_string(pages));
    }
    Json rows = Json::array();
    for (int i = 0; i < 2000; ++i)
      rows.push_back({i + 2,
                      {{"f1", "Row " + std::to_string(i)}, {"f2", "someone@example.lv"}},
                      "2024-01-01",
                      "2025-01-01"});
    test::remove_error_log();
    EXPECT_EQ(ws.err("import_clients", {{"rows", rows}}), c.answer);
    EXPECT_EQ(test::error_log_lines(), 1u);
    EXPECT_TRUE(sqlite3_get_autocommit(ws.db()));
    ws.exec("PRAGMA max_page_count = 1073741823");
    // Gone before the reopen: a database holding a trigger is not opened at all.
    ws.exec("DROP TRIGGER IF EXISTS t");
    ws.lock();
    ws.reopen();
    EXPECT_EQ(ws.stored(), "Kept");
    EXPECT_EQ(ws.scalar("SELECT count(*) FROM visits"), "0");
    // The workspace works on: the same rows go in once there is room.
    EXPECT_EQ(ws.import(rows), R"({"imported":2000,"skipped":0,"problems":[]})");
  }
}

// The rows fit in the page cache, so the first write to the file is the commit's: a disk
// that fails from there on fails the commit, and the workspace stays as it was.
TEST_P(ClientImport, FailedCommitStoresNothing) {
  test::FaultVfs vfs;  // before the workspace's connection is opened, which it then serves
  ImportWorkspace ws(GetParam());
  ws.ok("save_client", {{"values", {{"f1", "Kept"}}}});
  vfs.arm(test::FaultVfs::Mode::FailFromOn, 1);
  const std::string error =
      ws.err("import_clients", {{"rows", {{2, {{"f1", "Ann"}}, "2024-01-01", "2025-01-01"}}}});
  EXPECT_TRUE(vfs.fired());
  vfs.disarm();
  EXPECT_EQ(error, "Database error: disk I/O error");
  EXPECT_TRUE(sqlite3_get_autocommit(ws.db()));
  ws.lock();
  ws.reopen();
  EXPECT_EQ(ws.stored(), "Kept");
}

// 20,000 rows of 8 fields with up to two visits each, as the page sends a large CSV
// file, through the dispatcher's worker, all in one answer: more chunks than one, every
// row in. How fast is bench/'s to judge, beside a bare floor.
TEST_P(ClientImport, TwentyThousandRows) {
  TestWorkspace ws;
  ws.ok("complete_setup", Json::parse(R"({"fields":[["Name","text",true],["Phone","phone"],
      ["Email","email"],["Visits","number"],["VIP","boolean"],["Since","date"],
      ["Level","select",false,true,[["Gold","amber"]]],["Notes","longtext"]]})"));
  Json rows = Json::array();
  for (int i = 0; i < 20'000; ++i) {
    const std::string n = std::to_string(i);
    rows.push_back({{"line", i + 2},
                    {"values",
                     {{"f1", "Client " + n},
                      {"f2", "+371 2000 " + n},
                      {"f3", "c" + n + "@example.lv"},
                      {"f4", i % 100},
                      {"f5", i % 2 == 0},
                      {"f6", "2020-05-06"},
                      {"f7", "Gold"},
                      {"f8", "Notes about client " + n + ", a line or two of them."}}},
                    {"lastVisit", "2024-03-05"},
                    {"nextVisit", i % 4 ? Json("2027-01-0" + std::to_string(1 + i % 9) + "T09:30")
                                        : Json(nullptr)}});
  }
  Json args = {{"rows", std::move(rows)}};
  Dispatcher dispatcher(ws.state(), 1);
  std::mutex mutex;
  std::condition_variable done;
  std::optional<std::pair<bool, std::string>> answer;
  const ReplyFn reply = [&](bool ok, std::string text) {
    std::lock_guard lock(mutex);
    answer.emplace(ok, std::move(text));
    done.notify_all();
  };
  ASSERT_TRUE(GetParam() == ArgsForm::Values
                  ? dispatcher.invoke("import_clients", std::move(args), reply)
                  : dispatcher.invoke("import_clients",
                                      std::make_unique<test::ArgsString>(to_compact(args)), reply));
  {
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return answer.has_value(); });
  }
  ASSERT_TRUE(answer->first) << answer->second;
  EXPECT_EQ(answer->second, R"({"imported":20000,"skipped":0,"problems":[]})");
  EXPECT_EQ(ws.scalar("SELECT count(*) FROM visits"), "35000");
  EXPECT_EQ(ws.scalar("SELECT f1 FROM clients ORDER BY id DESC LIMIT 1"), "Client 19999");
}

TEST(ClientImportPipe, ImportedClientsAreThereAfterANewSignIn) {
  test::TempDir xdg;
  std::string account_id, listed;
  {
    test::PipeProcess app(xdg.path());
    app.ok("create_account",
           {{"organisation", "Acme"}, {"username", "anna"}, {"password", "a long secret 42"}});
    app.ok("complete_setup", Json::parse(R"({"fields":[["Name","text",true],["Phone","phone"]]})"));
    EXPECT_EQ(to_compact(app.ok("import_clients",
                                {{"rows",
                                  {{{"line", 2},
                                    {"values", {{"f1", "Ann"}, {"f2", "+371 2000 0001"}}},
                                    {"lastVisit", "2024-03-05"},
                                    {"nextVisit", "2024-04-05T09:30"}},
                                   {3, {{"f2", "+371 2000 0002"}}},
                                   {4, {{"f1", "Bo"}}, nullptr, "05.04.2024"},
                                   {5, {{"f1", "Cy"}}}}}})),
              R"({"imported":2,"skipped":2,"problems":["Line 3: Name is required.",)"
              R"("Line 4: Enter a valid visit date."]})");
    account_id = app.ok("app_status")["unlockedAccount"];
    const Json list = app.ok("list_clients");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]["f1"], "Ann");
    EXPECT_EQ(list[1]["lastVisit"], "2024-03-05");
    EXPECT_EQ(list[1]["nextVisit"], "2024-04-05T09:30");
    listed = to_compact(list);
    app.ok("lock");
    EXPECT_EQ(app.err("import_clients", {{"rows", Json::array()}}),
              "The app is locked. Log in again.");
  }
  test::PipeProcess app(xdg.path());
  app.ok("login",
         {{"accountId", account_id}, {"username", "anna"}, {"password", "a long secret 42"}});
  EXPECT_EQ(to_compact(app.ok("list_clients")), listed);
  EXPECT_EQ(app.finish(), 0);
}

}  // namespace
}  // namespace tov
