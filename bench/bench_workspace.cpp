/*
 * Builds the workspace every benchmark runs on: the constructor makes or reuses a data directory,
 * starts an AppState and a Dispatcher on it, creates the account and its eight fields through real
 * commands, then fill() writes the clients and visits straight through the database layer. call()
 * and must() drive commands synchronously by waiting on the dispatcher's answer callback. die() is
 * the single failure path: it removes the run's temporary directory itself, since it exits without
 * running destructors.
 */
#include "bench_workspace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>

#include "db/client_values.h"
#include "db/clients.h"
#include "db/sql.h"
#include "db/visits.h"
#include "lib/error_log.h"

namespace tov::bench {

namespace {
// The run's temporary directory, removed by die() too: it holds a workspace.
std::filesystem::path g_temp_dir;
}  // namespace

// Status 2 marks a workspace that could not be made. std::_Exit skips destructors, so
// ~BenchWorkspace never runs and the temporary directory is removed here. A kept data directory
// never sets g_temp_dir, so it survives.
void die(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "bench: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::error_code ec;
  if (!g_temp_dir.empty()) std::filesystem::remove_all(g_temp_dir, ec);
  std::_Exit(2);
}

// Every value is a pure function of n. For n = 3: "Client 000003 Lindqvist", card 23757, phone
// "+370 60314187", visits 3.5, since "2003-04-04", vip true, status "Active".
ClientSample client_sample(std::int64_t n) {
  char buf[96];
  ClientSample c;
  std::snprintf(buf, sizeof buf, "Client %06lld Lindqvist", static_cast<long long>(n));
  c.name = buf;
  std::snprintf(buf, sizeof buf, "Prefers mornings; allergic to nothing known. Card %lld.",
                static_cast<long long>(n * 7919 % 100'000));
  c.notes = buf;
  std::snprintf(buf, sizeof buf, "+370 6%07lld", static_cast<long long>(n * 104'729 % 10'000'000));
  c.phone = buf;
  std::snprintf(buf, sizeof buf, "client%lld@example.com", static_cast<long long>(n));
  c.email = buf;
  c.visits = static_cast<double>(n % 40) + 0.5;
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(2000 + n % 24),
                static_cast<long long>(n % 12 + 1), static_cast<long long>(n % 28 + 1));
  c.since = buf;
  c.vip = n % 3 == 0;
  static constexpr const char* kStatuses[] = {"Active", "Paused", "Former"};
  c.status = kStatuses[n % 3];
  return c;
}

// For n = 3, k = 1: "2019-05-04T10:30". Odd k adds a time of day, and even k leaves a bare date.
std::string visit_date(std::int64_t n, std::int64_t k) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld%s", static_cast<long long>(2018 + k),
                static_cast<long long>((n + k) % 12 + 1), static_cast<long long>(n % 28 + 1),
                k % 2 ? "T10:30" : "");
  return buf;
}

namespace {

// Every field shows in the list. Only a select gets options, the three statuses that
// client_sample() draws from.
Json field(const char* label, const char* kind, bool required = false) {
  Json f = {{"label", label}, {"kind", kind}, {"required", required}, {"showInList", true}};
  f["options"] = Json::array();
  if (std::string_view(kind) == "select")
    f["options"] = Json::array({{{"value", "Active"}, {"color", "green"}},
                                {{"value", "Paused"}, {"color", "amber"}},
                                {{"value", "Former"}, {"color", "gray"}}});
  return f;
}

void check(const Status& status, std::string_view what) {
  if (!status) die(what, status.error().debug());
}

}  // namespace

// Only the temporary case records g_temp_dir, so only it is removed by die(). Its data lives in a
// "data" subdirectory.
BenchWorkspace::BenchWorkspace(WorkspaceSize size, std::filesystem::path kept_data_dir)
    : size_(std::move(size)), keep_(!kept_data_dir.empty()) {
  const auto started = std::chrono::steady_clock::now();
  std::filesystem::path data_dir = kept_data_dir;
  if (keep_) {
    dir_ = data_dir;
  } else {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tovarelle-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) die("temp dir", tmpl);
    dir_ = tmpl;
    g_temp_dir = dir_;
    data_dir = dir_ / "data";
  }
  std::filesystem::create_directories(data_dir);
  set_data_dir(data_dir);
  state_ = std::make_unique<AppState>(data_dir);
  // Events the commands emit go nowhere.
  state_->emit_event = [](const std::string&, const Json&) {};
  dispatcher_ = std::make_unique<Dispatcher>(*state_);

  // The unlocked account id read back from app_status is what workspace_dir() builds on.
  must("create_account",
       {{"organisation", "Bench Salon"}, {"username", username_}, {"password", password_}});
  const Json status = Json::parse(must("app_status"));
  account_id_ = status["unlockedAccount"].get<std::string>();
  // fill() writes values to field ids 1 to 8 and relies on these fields getting those ids in this
  // order.
  must("complete_setup",
       {{"fields",
         {field("Name", "text", true), field("Notes", "longtext"), field("Phone", "phone"),
          field("Email", "email"), field("Visits", "number"), field("Since", "date"),
          field("VIP", "boolean"), field("Status", "select")}}});
  fill();
  // The timing covers account creation and setup as well as fill().
  generation_seconds_ =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

BenchWorkspace::~BenchWorkspace() {
  // The dispatcher holds a reference to *state_, so it must go before state_.
  dispatcher_.reset();  // waits for every answer
  state_.reset();
  if (keep_) return;
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::filesystem::path BenchWorkspace::workspace_dir() const {
  return state_->data_dir / "accounts" / account_id_;
}

void BenchWorkspace::fill() {
  // The session mutex is held for the whole fill. If die() fires before the commit, nothing is
  // committed.
  std::lock_guard lock(state_->session_mutex);
  sqlite3* db = state_->session->db.get();
  Result<Transaction> tx = Transaction::begin(db);
  if (!tx) die("fill", tx.error().debug());

  const std::int64_t field_ids[] = {1, 2, 3, 4, 5, 6, 7, 8};
  Result<ClientInserter> client = ClientInserter::prepare(db, field_ids);
  if (!client) die("fill", client.error().debug());
  Result<VisitInserter> visit = VisitInserter::prepare(db);
  if (!visit) die("fill", visit.error().debug());
  ClientValues values{{std::begin(field_ids), std::end(field_ids)}, {}};
  const std::optional<std::string> comment = "Trimmed, coloured; booked the next one.";

  // Integer division drops the remainder: 10 visits over 3 clients gives 3 each, 9 in all. The
  // max() keeps zero clients from dividing by zero.
  const std::int64_t per_client = size_.visits / std::max<std::int64_t>(size_.clients, 1);
  int from_year = 0, from_month = 0;
  if (!size_.planned_from.empty() &&
      std::sscanf(size_.planned_from.c_str(), "%d-%d", &from_year, &from_month) != 2)
    die("fill", "planned_from is not YYYY-MM");
  // Client n plans when the running share of planned clients steps up at n.
  const auto plans = [&](std::int64_t n) {
    if (size_.planned_from.empty()) return n % 2 == 0;
    // The running count of planned clients, n*planned/clients, steps up exactly planned times over
    // n = 1..clients. With 10 clients and 4 planned, clients 3, 5, 8 and 10 plan.
    return n * size_.planned / size_.clients != (n - 1) * size_.planned / size_.clients;
  };
  const auto planned_date = [&](std::int64_t n, std::int64_t k) {
    // Without planned_from, the plan falls 8 years past the visit's usual date.
    if (size_.planned_from.empty()) return visit_date(n, k + 8);
    // For 2025-11 and n = 3, the month index is 12, which gives "2026-01-04T11:45". Every fifth
    // client gets no time of day.
    const int month = from_month - 1 + static_cast<int>(n % 12);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02lld", from_year + month / 12, month % 12 + 1,
                  static_cast<long long>(n % 28 + 1));
    std::string at = buf;
    if (n % 5 != 0) {
      std::snprintf(buf, sizeof buf, "T%02lld:%02lld", static_cast<long long>(8 + n % 10),
                    static_cast<long long>(n % 4 * 15));
      at += buf;
    }
    return at;
  };
  for (std::int64_t n = 1; n <= size_.clients; ++n) {
    ClientSample c = client_sample(n);
    // The values follow field ids 1 to 8, and VIP is stored as 0 or 1.
    values.values.assign({std::move(c.name), std::move(c.notes), std::move(c.phone),
                          std::move(c.email), c.visits, std::move(c.since), std::int64_t{c.vip},
                          std::move(c.status)});
    Result<std::int64_t> id = client->insert(values);
    if (!id) die("fill client", id.error().debug());
    for (std::int64_t k = 0; k < per_client; ++k) {
      // Only the last visit of a planning client is planned. Only the second visit of each client
      // carries the comment.
      const bool planned = k == per_client - 1 && plans(n);
      check(visit->insert(*id, planned ? planned_date(n, k) : visit_date(n, k), planned,
                          k == 1 ? comment : std::nullopt),
            "fill visit");
    }
  }
  check(tx->commit(), "fill commit");
}

// The callback may run on a dispatcher worker. The promise lives on this stack, which is sound
// because future.get() blocks until it is set.
std::pair<bool, std::string> BenchWorkspace::call(std::string_view command, Json args) {
  std::promise<std::pair<bool, std::string>> answer;
  auto future = answer.get_future();
  const bool handled = dispatcher_->invoke(std::string(command), std::move(args),
                                           [&answer](bool ok, std::string text) {
                                             answer.set_value({ok, std::move(text)});
                                           });
  if (!handled) die(command, "not a command");
  return future.get();
}

// Returns the command's JSON text, or aborts with it as the detail.
std::string BenchWorkspace::must(std::string_view command, Json args) {
  auto [ok, text] = call(command, std::move(args));
  if (!ok) die(command, text);
  return text;
}

}  // namespace tov::bench
