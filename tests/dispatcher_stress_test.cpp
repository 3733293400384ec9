// Many callers at once on one workspace, through the real dispatcher and its worker pool:
// 8 threads each send 1,000 mixed commands (new and changed clients, every visit
// command, client lists, locks and the sign-ins that follow them) and wait for each
// answer. Every thread works on clients of its own, so it knows exactly what each of its
// successful answers implies; at the end the workspace must hold precisely that: no
// lost save, no change that was answered with an error, no record of one thread mixed
// with another's. Every answer must be well-formed JSON, and every failure the locked
// message (another thread locked) and nothing else. Under ThreadSanitizer this is also
// the race test of the session's life and of the database connection's use.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatcher.h"
#include "lib/json.h"
#include "support/temp_dir.h"
#include "support/test_data_dir.h"
#include "workspace/app_state.h"

namespace tov {
namespace {

constexpr int kThreads = 8;
constexpr int kCommandsPerThread = 1000;
constexpr int kClientsPerThread = 4;
constexpr const char* kPassword = "many hands 42 at once";

struct Answer {
  bool ok = false;
  Json value;  // the parsed result, or the error text as a JSON string
};

// Sends one command and waits for its answer, failing the test on a malformed one.
Answer call(Dispatcher& dispatcher, const std::string& name, Json args) {
  std::promise<std::pair<bool, std::string>> promise;
  auto future = promise.get_future();
  const bool handled = dispatcher.invoke(name, std::move(args), [&](bool ok, std::string text) {
    promise.set_value({ok, std::move(text)});
  });
  EXPECT_TRUE(handled) << name;
  if (!handled) return {};
  auto [ok, text] = future.get();
  Answer answer{ok, Json::parse(text, nullptr, /*allow_exceptions=*/false)};
  EXPECT_FALSE(answer.value.is_discarded()) << name << " answered " << text;
  if (!ok) {
    EXPECT_TRUE(answer.value.is_string()) << name << " failed with " << text;
  }
  return answer;
}

bool is_locked(const Answer& a) {
  return !a.ok && a.value.is_string() && a.value.get<std::string>() == kLockedMessage;
}

struct VisitModel {
  std::string at;
  bool planned = false;
  Json comment;  // string or null
};

struct ClientModel {
  std::int64_t id = 0;
  std::string name;  // f1 and, mirrored, f2: a record torn between two saves shows
  double count = 0;  // f3
  std::map<std::int64_t, VisitModel> visits;
};

std::string last_visit(const ClientModel& c) {
  std::string last;
  for (const auto& [id, v] : c.visits)
    if (!v.planned) last = std::max(last, v.at);
  return last;
}

// The visits of an answer against what the thread expects: the same ids with the same
// content, plus exactly the new ones it asked for.
void expect_visits(const Json& list, const ClientModel& model, const std::string& where) {
  ASSERT_TRUE(list.is_array()) << where;
  std::map<std::int64_t, VisitModel> got;
  for (const Json& v : list) {
    got[v["id"].get<std::int64_t>()] = {v["at"].get<std::string>(), v["planned"].get<bool>(),
                                        v["comment"]};
    EXPECT_EQ(v["clientId"].get<std::int64_t>(), model.id) << where;
  }
  ASSERT_EQ(got.size(), model.visits.size()) << where << ": " << list.dump();
  for (const auto& [id, want] : model.visits) {
    ASSERT_TRUE(got.contains(id)) << where << ": visit " << id << " missing in " << list.dump();
    EXPECT_EQ(got[id].at, want.at) << where;
    EXPECT_EQ(got[id].planned, want.planned) << where;
    EXPECT_EQ(got[id].comment, want.comment) << where;
  }
}

void expect_client(const Json& client, const ClientModel& model, const std::string& where) {
  ASSERT_TRUE(client.is_object()) << where;
  EXPECT_EQ(client["id"].get<std::int64_t>(), model.id) << where;
  EXPECT_EQ(client["f1"], Json(model.name)) << where;
  EXPECT_EQ(client["f2"], Json(model.name)) << where;
  EXPECT_EQ(client["f3"].get<double>(), model.count) << where;
  const std::string last = last_visit(model);
  EXPECT_EQ(client["lastVisit"], last.empty() ? Json() : Json(last)) << where;
  Json next;
  for (const auto& [id, v] : model.visits)
    if (v.planned) next = v.at;
  EXPECT_EQ(client["nextVisit"], next) << where;
}

class Caller {
 public:
  Caller(Dispatcher& dispatcher, const std::string& account_id, int index)
      : dispatcher_(dispatcher), account_id_(account_id), index_(index), rng_(1000 + index) {}

  void run() {
    for (int i = 0; i < kCommandsPerThread && !::testing::Test::HasFatalFailure(); ++i) step(i);
  }

  const std::vector<ClientModel>& clients() const { return clients_; }
  int locks() const { return locks_; }
  int logins() const { return logins_; }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  std::string date() {
    const auto two = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
    std::string at = "20" + two(20 + pick(10)) + "-" + two(1 + pick(12)) + "-" + two(1 + pick(28));
    if (pick(2)) at += "T" + two(10 + pick(10)) + ":" + two(10 + pick(50));
    return at;
  }

  Answer send(const std::string& name, Json args) {
    Answer a = call(dispatcher_, name, std::move(args));
    if (!a.ok && !is_locked(a)) ADD_FAILURE() << name << " failed with " << a.value.dump();
    if (is_locked(a)) sign_in_again();
    return a;
  }

  // Another thread locked: sign in again, as the page does from its sign-in screen. One
  // thread at a time, and only while still locked, so a lock costs one key derivation
  // and not one per thread.
  void sign_in_again() {
    std::lock_guard guard(sign_in_mutex_);
    Answer status = call(dispatcher_, "app_status", Json::object());
    ASSERT_TRUE(status.ok) << status.value.dump();
    if (status.value["unlockedAccount"].is_null()) login();
  }

  void login() {
    Answer a = call(dispatcher_, "login",
                    {{"accountId", account_id_}, {"username", "stress"}, {"password", kPassword}});
    EXPECT_TRUE(a.ok) << a.value.dump();
    ++logins_;
  }

  void step(int i) {
    const std::string where = "thread " + std::to_string(index_) + " step " + std::to_string(i);
    const int op = pick(1000);
    if (clients_.size() < kClientsPerThread || op < 100) return save(where);
    ClientModel& c = clients_[pick(static_cast<int>(clients_.size()))];
    if (op < 250) return add_visit(c, where);
    if (op < 400) return plan_visit(c, where);
    if (op < 500) return update_visit(c, where);
    if (op < 600) return complete_visit(c, where);
    if (op < 700) return delete_visit(c, where);
    if (op < 800) return list_visits(c, where);
    if (op < 998) return list_clients(where);
    if (pick(4) == 0) return login();  // a sign-in replacing the open session under load
    if (pick(2) == 0) return list_clients(where);
    ++locks_;
    send("lock", {{"auto", pick(2) == 0}});
  }

  void save(const std::string& where) {
    const bool fresh = clients_.size() < kClientsPerThread;
    ClientModel* c = fresh ? nullptr : &clients_[pick(static_cast<int>(clients_.size()))];
    const std::string name = "t" + std::to_string(index_) + "-v" + std::to_string(++version_);
    const double count = version_ + 0.5;
    Answer a = send("save_client", {{"id", fresh ? Json() : Json(c->id)},
                                    {"values", {{"f1", name}, {"f2", name}, {"f3", count}}}});
    if (!a.ok) return;
    if (fresh) {
      clients_.push_back({a.value["id"].get<std::int64_t>(), name, count, {}});
      c = &clients_.back();
    }
    c->name = name;
    c->count = count;
    expect_client(a.value, *c, where + " save_client");
  }

  // A visit change's answer: the client's visits after the change, and the client.
  void settle(ClientModel& c, const Answer& a, const std::string& where,
              std::optional<VisitModel> added_completed, std::optional<VisitModel> added_planned) {
    const Json& list = a.value["visits"];
    ASSERT_TRUE(list.is_array()) << where;
    for (const Json& v : list) {
      const auto id = v["id"].get<std::int64_t>();
      if (c.visits.contains(id)) continue;
      const bool planned = v["planned"].get<bool>();
      std::optional<VisitModel>& added = planned ? added_planned : added_completed;
      ASSERT_TRUE(added.has_value()) << where << ": unexpected visit " << v.dump();
      c.visits[id] = *added;
      added.reset();
    }
    EXPECT_FALSE(added_completed || added_planned) << where << ": a new visit is missing";
    expect_visits(list, c, where);
    expect_client(a.value["client"], c, where);
  }

  Json comment() { return pick(3) ? Json("note " + std::to_string(pick(100))) : Json(); }

  void drop_planned(ClientModel& c) {
    std::erase_if(c.visits, [](const auto& entry) { return entry.second.planned; });
  }

  void add_visit(ClientModel& c, const std::string& where) {
    const VisitModel v{date(), false, comment()};
    Answer a = send("add_visit", {{"clientId", c.id}, {"at", v.at}, {"comment", v.comment}});
    if (a.ok) settle(c, a, where + " add_visit", v, {});
  }

  void plan_visit(ClientModel& c, const std::string& where) {
    const VisitModel v{date(), true, comment()};
    Answer a = send("plan_visit", {{"clientId", c.id}, {"at", v.at}, {"comment", v.comment}});
    if (!a.ok) return;
    drop_planned(c);
    settle(c, a, where + " plan_visit", {}, v);
  }

  void complete_visit(ClientModel& c, const std::string& where) {
    const VisitModel done{date(), false, comment()};
    std::optional<VisitModel> next;
    if (pick(2)) next = VisitModel{date(), true, Json()};
    Json args = {{"clientId", c.id}, {"at", done.at}, {"comment", done.comment}};
    if (next) args["nextVisit"] = next->at;
    Answer a = send("complete_visit", std::move(args));
    if (!a.ok) return;
    drop_planned(c);
    settle(c, a, where + " complete_visit", done, next);
  }

  void update_visit(ClientModel& c, const std::string& where) {
    if (c.visits.empty()) return list_visits(c, where);
    auto it = std::next(c.visits.begin(), pick(static_cast<int>(c.visits.size())));
    const std::string at = date();
    const Json note = comment();
    Answer a = send("update_visit", {{"id", it->first}, {"at", at}, {"comment", note}});
    if (!a.ok) return;
    it->second.at = at;
    it->second.comment = note;
    settle(c, a, where + " update_visit", {}, {});
  }

  void delete_visit(ClientModel& c, const std::string& where) {
    if (c.visits.empty()) return list_visits(c, where);
    auto it = std::next(c.visits.begin(), pick(static_cast<int>(c.visits.size())));
    Answer a = send("delete_visit", {{"id", it->first}});
    if (!a.ok) return;
    c.visits.erase(it);
    settle(c, a, where + " delete_visit", {}, {});
  }

  void list_visits(ClientModel& c, const std::string& where) {
    Answer a = send("list_visits", {{"clientId", c.id}});
    if (a.ok) expect_visits(a.value, c, where + " list_visits");
  }

  // Other threads change their own clients meanwhile: only this thread's are known, and
  // every client seen must be whole (its two mirrored fields from the same save).
  void list_clients(const std::string& where) {
    Answer a = send("list_clients", Json::object());
    if (!a.ok) return;
    ASSERT_TRUE(a.value.is_array()) << where;
    for (const Json& client : a.value) {
      EXPECT_EQ(client["f1"], client["f2"]) << where << ": torn client " << client.dump();
      for (const ClientModel& c : clients_)
        if (client["id"].get<std::int64_t>() == c.id) expect_client(client, c, where);
    }
  }

  Dispatcher& dispatcher_;
  const std::string account_id_;
  const int index_;
  std::mt19937 rng_;
  static inline std::mutex sign_in_mutex_;
  std::vector<ClientModel> clients_;
  int version_ = 0, locks_ = 0, logins_ = 0;
};

// The commits' fsyncs are not what this test is about: a directory on a memory file
// system where there is one keeps it quick.
class MemoryDir {
 public:
  MemoryDir() {
    char tmpl[] = "/dev/shm/tovarelle-stress-XXXXXX";
    if (::mkdtemp(tmpl)) shm_ = tmpl;
  }
  ~MemoryDir() {
    std::error_code ec;
    if (!shm_.empty()) std::filesystem::remove_all(shm_, ec);
  }
  MemoryDir(const MemoryDir&) = delete;
  MemoryDir& operator=(const MemoryDir&) = delete;
  const std::filesystem::path& path() const { return shm_.empty() ? disk_.path() : shm_; }

 private:
  test::TempDir disk_;
  std::filesystem::path shm_;
};

TEST(DispatcherStress, EightThreadsOfMixedCommandsLoseNothing) {
  test::test_data_dir();
  MemoryDir dir;
  AppState state(dir.path());
  state.emit_event = [](const std::string&, const Json&) {};
  Dispatcher dispatcher(state, kThreads);

  Answer created =
      call(dispatcher, "create_account",
           {{"organisation", "Stress Test"}, {"username", "stress"}, {"password", kPassword}});
  ASSERT_TRUE(created.ok) << created.value.dump();
  Answer status = call(dispatcher, "app_status", Json::object());
  ASSERT_TRUE(status.ok);
  const std::string account_id = status.value["unlockedAccount"].get<std::string>();
  ASSERT_TRUE(call(dispatcher, "complete_setup",
                   {{"fields", Json::array({{{"label", "Name"}, {"kind", "text"}},
                                            {{"label", "Mirror"}, {"kind", "text"}},
                                            {{"label", "Count"}, {"kind", "number"}}})}})
                  .ok);

  std::vector<std::unique_ptr<Caller>> callers;
  for (int i = 0; i < kThreads; ++i)
    callers.push_back(std::make_unique<Caller>(dispatcher, account_id, i));
  {
    std::vector<std::jthread> threads;
    for (auto& caller : callers) threads.emplace_back([&caller] { caller->run(); });
  }
  dispatcher.wait_idle();

  // Sign in once more (the last command may have been a lock) and compare everything.
  Answer login = call(dispatcher, "login",
                      {{"accountId", account_id}, {"username", "stress"}, {"password", kPassword}});
  ASSERT_TRUE(login.ok) << login.value.dump();
  Answer list = call(dispatcher, "list_clients", Json::object());
  ASSERT_TRUE(list.ok);
  std::map<std::int64_t, Json> stored;
  for (const Json& client : list.value) stored[client["id"].get<std::int64_t>()] = client;

  int locks = 0, logins = 0;
  std::size_t clients = 0;
  for (const auto& caller : callers) {
    locks += caller->locks();
    logins += caller->logins();
    for (const ClientModel& c : caller->clients()) {
      ++clients;
      ASSERT_TRUE(stored.contains(c.id)) << "client " << c.id << " was lost";
      expect_client(stored[c.id], c, "final client " + std::to_string(c.id));
      Answer visits = call(dispatcher, "list_visits", {{"clientId", c.id}});
      ASSERT_TRUE(visits.ok);
      expect_visits(visits.value, c, "final visits of " + std::to_string(c.id));
    }
  }
  EXPECT_EQ(stored.size(), clients) << "a client nobody created";
  EXPECT_EQ(clients, std::size_t{kThreads * kClientsPerThread});
  std::printf("stress: %zu clients, %d locks, %d sign-ins\n", clients, locks, logins);
  EXPECT_GT(locks, 0);
  EXPECT_GT(logins, 0);
}

}  // namespace
}  // namespace tov
