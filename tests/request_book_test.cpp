/*
 * Runs scripted scenarios through a RequestBook that pairs each helper text with the call naming
 * the same token, whichever comes first. Driver turns each step line into calls on the book and
 * answers with a phrase that is compared to the expected one. After each scenario, the kept and
 * waiting counts must stay within kSharedRequestsKept and kCallsWaiting.
 */
#include "shell/bridge/request_book.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace tov::shell::detail {
namespace {

// Texts are their contents and waiting calls their names. Each step is one line:
//   "text <token> <content>"  the helper's text came
//   "call <token> <name>"     a call names the token
//   "expire <token>"          the waiting call's time is up
//   "discard <token>"         the call that named it was refused
//   "forget"                  the page load ended
// and answers what the bridge does then.
class Driver {
 public:
  std::string step(const std::string& line) {
    std::istringstream in(line);
    std::string verb, token, arg;
    in >> verb >> token >> arg;
    if (verb == "text") {
      // A token request_serial rejects never reaches the book; the scenarios show 0, a leading
      // zero, non-digits and a 20-digit number all failing.
      const auto serial = request_serial(token);
      if (!serial) return "ignored";
      // arrived gives back the waiting call's name and the text when a call already waits for the
      // token; otherwise the text is kept for a later call.
      auto ready = book_.arrived(token, *serial, arg);
      return ready ? "runs " + ready->first + " with " + ready->second : "kept";
    }
    if (verb == "call") {
      // A kept text is handed out once: a second call naming the same token finds nothing kept and
      // goes on to may_wait.
      if (auto kept = book_.take_kept(token)) return "runs " + arg + " with " + *kept;
      // may_wait refuses a token already waited for and one below the highest that has come, since
      // its text can no longer arrive.
      if (!book_.may_wait(token)) return "refuses " + arg;
      // When the waiting calls are at their bound, wait pushes out the oldest and returns its
      // name; nine_calls_waiting shows c1 pushed out by the ninth.
      auto pushed_out = book_.wait(token, arg);
      return pushed_out ? "waits, refuses " + *pushed_out : "waits";
    }
    if (verb == "expire") {
      auto waiter = book_.expire(token);
      return waiter ? "refuses " + *waiter : "nothing";
    }
    if (verb == "discard") {
      // The kept text is dropped with its result unused, so a later call for the token is refused.
      book_.take_kept(token);
      return "discarded";
    }
    if (verb == "forget") {
      std::string dropped = "drops";
      // forget answers the names of the calls still waiting; afterwards serials start again, so
      // token 1 can wait once more.
      for (const std::string& w : book_.forget()) dropped += " " + w;
      return dropped;
    }
    ADD_FAILURE() << "unknown step " << line;
    return "";
  }
  const RequestBook<std::string, std::string>& book() const { return book_; }

 private:
  RequestBook<std::string, std::string> book_;
};

struct Scenario {
  const char* what;
  std::vector<std::pair<std::string, std::string>> steps;  // a step and what it does
};

std::vector<std::pair<std::string, std::string>> nine_calls_waiting() {
  std::vector<std::pair<std::string, std::string>> steps;
  for (int i = 1; i <= 8; ++i)
    steps.emplace_back("call " + std::to_string(i) + " c" + std::to_string(i), "waits");
  steps.emplace_back("call 9 c9", "waits, refuses c1");
  // Its call was pushed out, so the text finds no waiter and is kept instead.
  steps.emplace_back("text 1 A", "kept");  // its call was refused: nobody takes it now
  steps.emplace_back("text 9 I", "runs c9 with I");
  return steps;
}

std::vector<std::pair<std::string, std::string>> nine_texts_kept() {
  std::vector<std::pair<std::string, std::string>> steps;
  for (int i = 1; i <= 9; ++i)
    steps.emplace_back("text " + std::to_string(i) + " t" + std::to_string(i), "kept");
  // Nine kept texts exceed the bound, so t1, the oldest, is gone while t2 and t9 are still there.
  steps.emplace_back("call 1 c1", "refuses c1");  // the oldest went
  steps.emplace_back("call 2 c2", "runs c2 with t2");
  steps.emplace_back("call 9 c9", "runs c9 with t9");
  return steps;
}

const Scenario kScenarios[] = {
    {"the text comes first, and is taken once",
     {{"text 1 A", "kept"}, {"call 1 c1", "runs c1 with A"}, {"call 1 c2", "refuses c2"}}},
    {"the call comes first and waits",
     {{"call 1 c1", "waits"}, {"text 1 A", "runs c1 with A"}, {"call 1 c2", "refuses c2"}}},
    {"out of order",
     {{"call 2 c2", "waits"},
      {"text 1 A", "kept"},
      {"text 2 B", "runs c2 with B"},
      {"call 1 c1", "runs c1 with A"}}},
    {"a second call for a token already waited for",
     {{"call 3 c1", "waits"}, {"call 3 c2", "refuses c2"}, {"text 3 C", "runs c1 with C"}}},
    {"a token below the highest that came can't come any more",
     {{"text 5 E", "kept"}, {"call 4 c4", "refuses c4"}, {"call 5 c5", "runs c5 with E"}}},
    {"tokens the helper doesn't write",
     {{"call 0 c", "refuses c"},
      {"call 01 c", "refuses c"},
      {"call x c", "refuses c"},
      {"call 10000000000000000000 c", "refuses c"}}},
    {"a waiting call's time is up",
     {{"call 1 c1", "waits"},
      {"expire 1", "refuses c1"},
      {"expire 1", "nothing"},
      {"text 1 A", "kept"}}},
    {"a text not for any call",
     {{"text 1 A", "kept"}, {"discard 1", "discarded"}, {"call 1 c1", "refuses c1"}}},
    {"the ninth waiting call pushes out the first", nine_calls_waiting()},
    {"the ninth kept text pushes out the first", nine_texts_kept()},
    {"the page load ends: its serials start again",
     {{"text 1 A", "kept"},
      {"call 2 c2", "waits"},
      {"call 3 c3", "waits"},
      {"forget", "drops c2 c3"},
      {"call 1 c1", "waits"},
      {"text 1 B", "runs c1 with B"},
      {"text 2 C", "kept"},
      {"forget", "drops"}}},
};

TEST(RequestBook, PairsEachTextWithItsCallWithinTheBounds) {
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.what);
    Driver driver;
    for (const auto& [step, does] : s.steps) EXPECT_EQ(driver.step(step), does) << step;
    EXPECT_LE(driver.book().kept(), kSharedRequestsKept);
    EXPECT_LE(driver.book().waiting(), kCallsWaiting);
  }
}

}  // namespace
}  // namespace tov::shell::detail
