// The workspace every benchmark runs on: a real workspace (vault, SQLCipher database,
// login history) in a temporary data directory, made once per run through the real
// dispatcher and filled through the database layer.
//
// Its eight fields, ids 1 to 8 in this order:
//   f1 Name (text, required)  f2 Notes (longtext)  f3 Phone (phone)  f4 Email (email)
//   f5 Visits (number)        f6 Since (date)      f7 VIP (boolean)  f8 Status (select)
// Every client has visits_per_client visits: all completed, except that clients with an
// even id have their last one planned instead. With `planned_from` set, `planned` clients
// spread over the ids have their last one planned instead, in the twelve months from
// that month on, at a time of day on most of them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "commands/dispatcher.h"
#include "lib/json.h"
#include "workspace/app_state.h"

namespace tov::bench {

struct WorkspaceSize {
  std::int64_t clients = 20'000;
  std::int64_t visits = 100'000;
  std::int64_t planned = 0;
  std::string planned_from;  // "YYYY-MM"; empty: the even ids plan, in later years
};

// One generated client's values, the same for the database fill, the import rows and
// the bare baselines.
struct ClientSample {
  std::string name, notes, phone, email;
  double visits = 0;
  std::string since;
  bool vip = false;
  std::string status;
};
ClientSample client_sample(std::int64_t n);

// A visit date of sample client `n`: its `k`-th visit.
std::string visit_date(std::int64_t n, std::int64_t k);

class BenchWorkspace {
 public:
  // Aborts the process with a message on any failure: nothing can be measured then.
  // The workspace goes in a temporary directory removed at the end, or in `data_dir`
  // (the program's data directory of a home made for the run), which is kept.
  explicit BenchWorkspace(WorkspaceSize size, std::filesystem::path data_dir = {});
  ~BenchWorkspace();

  AppState& state() { return *state_; }
  Dispatcher& dispatcher() { return *dispatcher_; }
  const WorkspaceSize& size() const { return size_; }
  const std::string& account_id() const { return account_id_; }
  const std::string& username() const { return username_; }
  std::filesystem::path temp_dir() const { return dir_; }
  std::filesystem::path workspace_dir() const;

  // The current password, and the one a password change moves to (swapped by
  // password_changed()).
  const std::string& password() const { return password_; }
  const std::string& next_password() const { return next_password_; }
  void password_changed() { std::swap(password_, next_password_); }

  // One command through the dispatcher, as the page calls it: {ok, JSON text}.
  std::pair<bool, std::string> call(std::string_view command, Json args = Json::object());
  // The same for a command that must succeed: aborts with its error otherwise.
  std::string must(std::string_view command, Json args = Json::object());

  // Generation time, for the report.
  double generation_seconds() const { return generation_seconds_; }

 private:
  void fill();

  WorkspaceSize size_;
  std::filesystem::path dir_;
  std::unique_ptr<AppState> state_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::string account_id_;
  std::string username_ = "Bench Owner";
  std::string password_ = "amber river stones 71";
  std::string next_password_ = "cobalt meadow lanterns 42";
  double generation_seconds_ = 0;
  bool keep_ = false;
};

// Aborts with `what` and `detail`.
[[noreturn]] void die(std::string_view what, std::string_view detail);

}  // namespace tov::bench
