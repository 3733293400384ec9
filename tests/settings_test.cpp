// The settings commands through the command table, on a real workspace.
#include <gtest/gtest.h>

#include "support/workspace.h"

namespace tov {
namespace {

using test::TestWorkspace;

// The exact compact JSON that get_settings answers on a fresh workspace: 15 minutes and a single
// period of one year, with members in this order.
constexpr const char* kDefaults =
    R"({"autoLockMinutes":15,"visitPeriods":[{"amount":1,"unit":"years"}]})";
// One message covers every period whose amount or unit is out of range, so several failing cases
// below share it.
constexpr const char* kPeriodMessage =
    "A period needs a whole number from 1 to 1000 and days, weeks, months, or years.";

TEST(Settings, FreshWorkspaceHasTheDefaults) {
  TestWorkspace ws;
  auto [ok, text] = ws.run("get_settings");
  ASSERT_TRUE(ok) << text;
  EXPECT_EQ(text, kDefaults);
}

struct StoredMinutes {
  const char* stored;
  std::uint32_t read;
};

// Per the cases, a stored value counts only as an optional plus sign followed by digits that fit
// in 32 bits, so "+30" reads 30, "007" reads 7 and 4294967295 is the largest. Anything else falls
// back to 15: a minus sign, surrounding blanks, 4294967296 and above, an empty value, a decimal, a
// lone or doubled plus.
TEST(Settings, StoredMinutesReadAsTheirNumberOrTheDefault) {
  const StoredMinutes cases[] = {
      {"0", 0},    {"+30", 30}, {"007", 7},  {"4294967295", 4294967295u},
      {"-5", 15},  {"30 ", 15}, {" 30", 15}, {"4294967296", 15},
      {"", 15},    {"1.5", 15}, {"+", 15},   {"99999999999999999999", 15},
      {"++1", 15},
  };
  TestWorkspace ws;
  for (const auto& c : cases) {
    // The value is written into meta directly, not through set_auto_lock_minutes, so that text the
    // command would refuse can be stored. INSERT OR REPLACE lets each case overwrite the last one
    // in the same workspace.
    ws.exec("INSERT OR REPLACE INTO meta (key, value) VALUES ('auto_lock_minutes', '" +
            std::string(c.stored) + "')");
    EXPECT_EQ(ws.ok("get_settings")["autoLockMinutes"], c.read) << '"' << c.stored << '"';
  }
}

struct StoredPeriods {
  const char* stored;
  const char* read;  // the visitPeriods JSON
};

// A stored list is kept only if it parses whole. Object and two-element array forms are both
// accepted and rewritten as amount-then-unit objects, with extra members dropped. Reading does not
// range-check or deduplicate: 5000 fortnights twice survives. A duplicate member, a non-integer
// amount (1.0, 1e2), a missing unit, a three-element array, trailing text, a bare object or an
// empty list all give the default.
TEST(Settings, StoredPeriodsReadAsStoredOrTheDefault) {
  const char* kDefault = R"([{"amount":1,"unit":"years"}])";
  const StoredPeriods cases[] = {
      {"[]", kDefault},
      {"not json", kDefault},
      {R"([{"amount":5000,"unit":"fortnights"},{"amount":5000,"unit":"fortnights"}])",
       R"([{"amount":5000,"unit":"fortnights"},{"amount":5000,"unit":"fortnights"}])"},
      {R"( [[3,"months"],{"unit":"days","amount":2,"x":1}] )",
       R"([{"amount":3,"unit":"months"},{"amount":2,"unit":"days"}])"},
      {R"([{"amount":1,"unit":"days","amount":2}])", kDefault},  // a member twice
      {R"([{"amount":1.0,"unit":"days"}])", kDefault},
      {R"([{"amount":1e2,"unit":"days"}])", kDefault},
      {R"([{"amount":1}])", kDefault},
      {R"([[1,"days",3]])", kDefault},
      {R"([{"amount":1,"unit":"days"}] x)", kDefault},
      {R"({"amount":1,"unit":"days"})", kDefault},
  };
  TestWorkspace ws;
  for (const auto& c : cases) {
    ws.exec("INSERT OR REPLACE INTO meta (key, value) VALUES ('visit_periods', '" +
            std::string(c.stored) + "')");
    // to_compact re-serializes the returned array so it can be compared as text.
    EXPECT_EQ(to_compact(ws.ok("get_settings")["visitPeriods"]), c.read) << c.stored;
  }
}

TEST(Settings, AutoLockMinutesRoundTripAtTheBounds) {
  TestWorkspace ws;
  // Each bound is answered with null and stored as its decimal text. It reads back unchanged after
  // reopen() and so comes from the database, not memory.
  for (std::uint64_t minutes : {0ull, 1ull, 4294967295ull}) {
    auto [ok, text] = ws.run("set_auto_lock_minutes", {{"minutes", minutes}});
    ASSERT_TRUE(ok) << text;
    EXPECT_EQ(text, "null");
    EXPECT_EQ(ws.scalar("SELECT value FROM meta WHERE key = 'auto_lock_minutes'"),
              std::to_string(minutes));
    ws.reopen();
    EXPECT_EQ(ws.ok("get_settings")["autoLockMinutes"], minutes);
  }
}

TEST(Settings, AutoLockMinutesOutsideTheTypeAreArgumentErrors) {
  TestWorkspace ws;
  // Negative, fractional, past the 32-bit range, a string and null are all refused while the
  // arguments are decoded; only the message prefix is checked.
  for (Json bad : {Json(-1), Json(1.5), Json(4294967296ll), Json("5"), Json(nullptr)}) {
    const std::string e = ws.err("set_auto_lock_minutes", {{"minutes", bad}});
    EXPECT_EQ(e.rfind("invalid args `minutes` for command `set_auto_lock_minutes`: ", 0), 0u) << e;
  }
  EXPECT_EQ(ws.err("set_auto_lock_minutes"),
            "invalid args `minutes` for command `set_auto_lock_minutes`: command "
            "set_auto_lock_minutes missing required key minutes");
  // None of the refused calls, including the one with no key, left a row behind.
  EXPECT_EQ(ws.scalar("SELECT count(*) FROM meta WHERE key = 'auto_lock_minutes'"), "0");
}

struct PeriodsCase {
  const char* name;
  const char* periods;   // the argument
  const char* expected;  // the stored list, or the error text
  bool ok;
};

class SetVisitPeriods : public ::testing::TestWithParam<PeriodsCase> {};

// Every case starts from a stored nine-days list, so a refusal can be seen leaving it intact.
// Success answers with the compact list that is stored, and the same list is read back after
// reopen.
TEST_P(SetVisitPeriods, ChecksStoresAndAnswers) {
  const PeriodsCase& c = GetParam();
  TestWorkspace ws;
  ws.exec(
      R"(INSERT INTO meta (key, value) VALUES ('visit_periods', '[{"amount":9,"unit":"days"}]'))");
  auto [ok, text] = ws.run("set_visit_periods", {{"periods", Json::parse(c.periods)}});
  ASSERT_EQ(ok, c.ok) << text;
  if (c.ok) {
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(ws.scalar("SELECT value FROM meta WHERE key = 'visit_periods'"), c.expected);
    ws.reopen();
    EXPECT_EQ(to_compact(ws.ok("get_settings")["visitPeriods"]), c.expected);
  } else {
    // The refusal answer is a JSON string, so it is parsed before being compared with the plain
    // message.
    EXPECT_EQ(Json::parse(text), c.expected);
    EXPECT_EQ(ws.scalar("SELECT value FROM meta WHERE key = 'visit_periods'"),
              R"([{"amount":9,"unit":"days"}])");
  }
}

// Builds 13 day periods with amounts 1 to 13. With with_duplicate, the 13th repeats amount 1, so
// dropping duplicates leaves exactly kTwelve.
std::string thirteen(bool with_duplicate) {
  Json list = Json::array();
  for (int i = 1; i <= 13; ++i)
    list.push_back({{"amount", with_duplicate && i == 13 ? 1 : i}, {"unit", "days"}});
  return list.dump();
}
// These strings outlive the instantiation below, because PeriodsCase keeps only their c_str
// pointers.
const std::string kThirteen = thirteen(false);
const std::string kThirteenWithDuplicate = thirteen(true);
const std::string kTwelve = [] {
  Json list = Json::array();
  for (int i = 1; i <= 12; ++i) list.push_back({{"amount", i}, {"unit", "days"}});
  return to_compact(list);
}();

// The cases show that duplicates are dropped with first-seen order kept. The limit of 12 counts
// what is left after duplicates go, so 13 entries with one repeat pass. Each amount must be 1 to
// 1000 and each unit an exact lowercase word. With 14 entries ending in a zero, the period message
// wins over the limit, so periods are checked before the count.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetVisitPeriods,
    ::testing::Values(
        PeriodsCase{
            "duplicates_dropped",
            R"([{"amount":1,"unit":"years"},{"amount":1,"unit":"years"},{"amount":2,"unit":"weeks"}])",
            R"([{"amount":1,"unit":"years"},{"amount":2,"unit":"weeks"}])", true},
        PeriodsCase{"order_kept", R"([[3,"months"],{"unit":"days","amount":1000,"extra":true}])",
                    R"([{"amount":3,"unit":"months"},{"amount":1000,"unit":"days"}])", true},
        PeriodsCase{"bounds", R"([[1,"days"],[1000,"years"]])",
                    R"([{"amount":1,"unit":"days"},{"amount":1000,"unit":"years"}])", true},
        PeriodsCase{"twelve_after_duplicates", kThirteenWithDuplicate.c_str(), kTwelve.c_str(),
                    true},
        PeriodsCase{"thirteen", kThirteen.c_str(), "You can have up to 12 periods.", false},
        PeriodsCase{"empty", "[]", "Keep at least one period.", false},
        PeriodsCase{"zero_third", R"([[1,"days"],[2,"days"],[0,"days"]])", kPeriodMessage, false},
        PeriodsCase{"above_1000", R"([[1001,"days"]])", kPeriodMessage, false},
        PeriodsCase{"negative", R"([[-1,"days"]])", kPeriodMessage, false},
        PeriodsCase{"capital_unit", R"([[1,"Days"]])", kPeriodMessage, false},
        PeriodsCase{"trailing_blank", R"([[1,"days "]])", kPeriodMessage, false},
        PeriodsCase{
            "bad_period_before_limit",
            R"([[1,"days"],[2,"days"],[3,"days"],[4,"days"],[5,"days"],[6,"days"],[7,"days"],[8,"days"],[9,"days"],[10,"days"],[11,"days"],[12,"days"],[13,"days"],[0,"days"]])",
            kPeriodMessage, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Shape errors surface from argument decoding as the fixed prefix plus the decoder's own reason.
TEST(Settings, MalformedPeriodsAreArgumentErrors) {
  const char* kPrefix = "invalid args `periods` for command `set_visit_periods`: ";
  struct Case {
    Json periods;
    const char* reason;
  };
  const Case cases[] = {
      {Json::parse(R"({"amount":1,"unit":"days"})"), "invalid type: map, expected a sequence"},
      {Json::parse(R"([{"unit":"days"}])"), "missing field `amount`"},
      {Json::parse(R"([{"amount":1}])"), "missing field `unit`"},
      {Json::parse(R"([[1]])"), "invalid length 1, expected struct Period with 2 elements"},
      {Json::parse(R"([[1.5,"days"]])"), "invalid type: floating point `1.5`, expected i64"},
      {Json::parse(R"([[1,2]])"), "invalid type: integer `2`, expected a string"},
      {Json::parse(R"(["days"])"), "invalid type: string, expected struct Period"},
  };
  TestWorkspace ws;
  for (const Case& c : cases)
    EXPECT_EQ(ws.err("set_visit_periods", {{"periods", c.periods}}),
              kPrefix + std::string(c.reason))
        << c.periods.dump();
}

// After lock(), all three commands answer with the same message instead of running.
TEST(Settings, LockedWorkspaceRefusesEveryCommand) {
  TestWorkspace ws;
  ws.lock();
  const char* kLocked = "The app is locked. Log in again.";
  EXPECT_EQ(ws.err("get_settings"), kLocked);
  EXPECT_EQ(ws.err("set_auto_lock_minutes", {{"minutes", 5}}), kLocked);
  // The lock comes before the period checks.
  EXPECT_EQ(ws.err("set_visit_periods", {{"periods", Json::array()}}), kLocked);
}

// The trigger makes any UPDATE on meta abort. The test expects that abort to come back as
// "Database error: " followed by the raised text, and the earlier 20 to stay readable.
TEST(Settings, FailedWriteIsADatabaseErrorAndKeepsTheValue) {
  TestWorkspace ws;
  ASSERT_TRUE(ws.run("set_auto_lock_minutes", {{"minutes", 20}}).first);
  ws.exec(
      "CREATE TRIGGER no_meta BEFORE UPDATE ON meta BEGIN SELECT RAISE(ABORT, 'meta is "
      "read-only'); "
      "END");
  EXPECT_EQ(ws.err("set_auto_lock_minutes", {{"minutes", 30}}),
            "Database error: meta is read-only");
  EXPECT_EQ(ws.ok("get_settings")["autoLockMinutes"], 20);
}

}  // namespace
}  // namespace tov
