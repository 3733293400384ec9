// The native commands side by side with bare baselines, on one generated workspace.
//
// Every command goes through the real dispatcher (its worker pool included), exactly as
// the page calls it. Each baseline does the least that gives the same result: the same
// rows read with one prepared statement and written to the same JSON text, the same rows
// inserted with prepared statements in one transaction, one Argon2id derivation with the
// sign-in's parameters, a re-key of a copy of the file, a plain copy of the two files.
//
//   tovarelle_bench [--smoke] [--clients=N] [--visits=N] [--sync-off] [--repetitions=N]
//                   [benchmark flags]
//
// --repetitions=N runs every benchmark N times instead of its own count (a profile under
// valgrind wants one or two calls of each, not dozens).
//
// --sync-off runs the session's connection without syncs: a diagnostic that splits what
// the writing commands cost from what the disk costs.
//
// Google Benchmark's own report goes to standard error; the table of medians (operation,
// ours, baseline, ratio, goal) to standard output. Exit status 1 when any command or
// baseline failed, 2 when the workspace could not be made. Goals are reported, not
// enforced: the figures depend on the machine and on what else runs on it.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sodium.h>
#include <unistd.h>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <future>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_workspace.h"
#include "db/keying.h"
#include "floors.h"
#include "workspace/workspace.h"

namespace tov::bench {
namespace {

BenchWorkspace* g_ws = nullptr;
bool g_failed = false;
bool g_sync_off = false;

// --sync-off: the session's connection writes without syncs (set again after every
// login, which opens a new connection).
void apply_sync_off() {
  if (!g_sync_off) return;
  std::lock_guard lock(g_ws->state().session_mutex);
  sqlite3_exec(g_ws->state().session->db.get(), "PRAGMA synchronous = OFF", nullptr, nullptr,
               nullptr);
}

struct Options {
  bool smoke = false;
  bool sync_off = false;
  int repetitions = 0;  // 0: each benchmark's own count
  WorkspaceSize size;
};

// --- list_clients ----------------------------------------------------------------------

sqlite3* session_db() {
  return g_ws->state().session->db.get();
}

void fail_bench(benchmark::State& st, const std::string& what) {
  st.SkipWithError(what.c_str());
  g_failed = true;
}

// Baselines run on a long-lived worker thread of their own, handed their work the way
// the dispatcher hands a command to its pool. (On the main thread, whose heap generated
// the workspace, the same code grows a long answer measurably slower, which would
// flatter the commands.)
asio::thread_pool& baseline_pool() {
  static asio::thread_pool pool(1);
  return pool;
}

template <class Fn>
auto on_worker(Fn fn) -> decltype(fn()) {
  std::packaged_task<decltype(fn())()> task(std::move(fn));
  auto done = task.get_future();
  asio::post(baseline_pool(), [&task] { task(); });
  return done.get();
}

void BM_list_clients(benchmark::State& st) {
  for (auto _ : st) {
    auto [ok, text] = g_ws->call("list_clients");
    if (!ok) return fail_bench(st, text);
    benchmark::DoNotOptimize(text.data());
  }
}

void BM_list_clients_bare(benchmark::State& st) {
  for (auto _ : st) {
    std::string text = on_worker([] {
      std::lock_guard lock(g_ws->state().session_mutex);
      return bare_list_clients(session_db());
    });
    benchmark::DoNotOptimize(text.data());
  }
}
// The baseline is only a baseline if it answers what the command answers.
void check_list_baseline() {
  const std::string ours = g_ws->must("list_clients");
  std::string bare;
  {
    std::lock_guard lock(g_ws->state().session_mutex);
    bare = bare_list_clients(session_db());
  }
  if (ours == bare) return;
  std::size_t at = 0;
  while (at < ours.size() && at < bare.size() && ours[at] == bare[at]) ++at;
  die("list_clients baseline differs from the command at byte " + std::to_string(at),
      ours.substr(at > 40 ? at - 40 : 0, 120) + "\n  vs\n" +
          bare.substr(at > 40 ? at - 40 : 0, 120));
}

// --- import_clients --------------------------------------------------------------------

// The import's rows: new clients after the generated ones.
std::vector<ImportSample> import_sample_rows() {
  return import_samples(g_ws->size().clients + 1, g_ws->size().clients);
}

std::int64_t max_client_id() {
  std::lock_guard lock(g_ws->state().session_mutex);
  return tov::bench::max_client_id(session_db());
}

void remove_clients_after(std::int64_t id) {
  std::lock_guard lock(g_ws->state().session_mutex);
  tov::bench::remove_clients_after(session_db(), id);
}

void BM_import_clients(benchmark::State& st) {
  static const Json rows = import_rows(import_sample_rows());
  const std::int64_t before = max_client_id();
  Json args = {{"rows", rows}};  // the shell hands the command its parsed arguments
  for (auto _ : st) {
    auto [ok, text] = g_ws->call("import_clients", std::move(args));
    if (!ok) return fail_bench(st, "import_clients: " + text);
    const Json summary = Json::parse(text);
    if (summary["imported"] != rows.size())
      return fail_bench(st, "import_clients: " + text.substr(0, 300));
  }
  remove_clients_after(before);
}

// The call's text, as the window hands it over (the command reads its rows from it).
class TextArgs final : public ArgsText {
 public:
  explicit TextArgs(const std::string& text) : text_(text) {}
  std::string_view text() const override { return text_; }

 private:
  const std::string& text_;
};

// The same rows as the window sends them: the call's JSON text, read by the command
// itself on the worker that runs it.
void BM_import_clients_text(benchmark::State& st) {
  static const std::string text = to_compact(Json{{"rows", import_rows(import_sample_rows())}});
  const std::int64_t before = max_client_id();
  const std::string want = "{\"imported\":" + std::to_string(g_ws->size().clients) + ",";
  for (auto _ : st) {
    std::promise<std::pair<bool, std::string>> answer;
    auto future = answer.get_future();
    g_ws->dispatcher().invoke("import_clients", std::make_unique<TextArgs>(text),
                              [&answer](bool ok, std::string reply) {
                                answer.set_value({ok, std::move(reply)});
                              });
    auto [ok, reply] = future.get();
    if (!ok || !reply.starts_with(want))
      return fail_bench(st, "import_clients (text): " + reply.substr(0, 300));
  }
  remove_clients_after(before);
}

// The same rows through prepared INSERTs in one transaction, from values already in
// their stored form.
void BM_import_clients_bare(benchmark::State& st) {
  const std::vector<ImportSample> rows = import_sample_rows();
  const std::int64_t before = max_client_id();
  for (auto _ : st) {
    const std::string error = on_worker([&rows]() -> std::string {
      std::lock_guard lock(g_ws->state().session_mutex);
      return bare_import(session_db(), rows);
    });
    if (!error.empty()) return fail_bench(st, "bare import: " + error);
  }
  remove_clients_after(before);
}

// --- single commands -------------------------------------------------------------------

// A client id spread over the generated ones, different for each call `n`.
std::int64_t client_for(std::int64_t n) {
  const std::int64_t clients = g_ws->size().clients;
  return (n * 7'919) % clients + 1;
}

Json values_for(std::int64_t n) {
  const ClientSample c = client_sample(n);
  char visits[32];
  std::snprintf(visits, sizeof visits, "%g", c.visits + 1);
  return {{"f1", c.name + " Jr"}, {"f2", c.notes}, {"f3", c.phone}, {"f4", c.email},
          {"f5", visits},         {"f6", c.since}, {"f7", !c.vip},  {"f8", c.status}};
}

// A visit of client `client` added straight to the table; its id.
std::int64_t insert_bare_visit(std::int64_t client) {
  std::lock_guard lock(g_ws->state().session_mutex);
  sqlite3* db = session_db();
  const std::string sql =
      "INSERT INTO visits (client_id, at, planned, created_at, updated_at) VALUES (" +
      std::to_string(client) + ", '2023-02-03', 0, 'c', 'u')";
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    die("visit fixture", sqlite3_errmsg(db));
  return sqlite3_last_insert_rowid(db);
}

// A command called once per repetition; `args` gets the repetition's number.
struct CommandCase {
  std::string name;
  std::string command;
  std::function<Json(std::int64_t n)> args;
};

std::vector<CommandCase> command_cases() {
  return {
      {"save_client/new", "save_client",
       [](std::int64_t n) {
         return Json{{"id", nullptr}, {"values", values_for(n)}};
       }},
      {"save_client/update", "save_client",
       [](std::int64_t n) {
         return Json{{"id", client_for(n)}, {"values", values_for(n)}};
       }},
      {"list_visits", "list_visits",
       [](std::int64_t n) {
         return Json{{"clientId", client_for(n)}};
       }},
      {"add_visit", "add_visit",
       [](std::int64_t n) {
         return Json{{"clientId", client_for(n)}, {"at", "2024-06-07T11:15"}, {"comment", "Cut"}};
       }},
      {"plan_visit", "plan_visit",
       [](std::int64_t n) {
         return Json{{"clientId", client_for(n)}, {"at", "2027-01-02"}, {"comment", nullptr}};
       }},
      {"update_visit", "update_visit",
       [](std::int64_t n) {
         // The first generated visit of a client: completed, so no plan_visit or
         // complete_visit before this removes it.
         const std::int64_t per_client = g_ws->size().visits / g_ws->size().clients;
         const std::int64_t id = (client_for(n) - 1) * per_client + 1;
         return Json{{"id", id}, {"at", "2022-09-10"}, {"comment", "Moved"}};
       }},
      {"delete_visit", "delete_visit",
       [](std::int64_t n) {
         return Json{{"id", insert_bare_visit(client_for(n))}};
       }},
      {"complete_visit", "complete_visit",
       [](std::int64_t n) {
         return Json{{"clientId", client_for(n)},
                     {"at", "2024-06-08"},
                     {"comment", "Done"},
                     {"nextVisit", "2026-06-08T09:00"}};
       }},
  };
}

void run_case(benchmark::State& st, const CommandCase& c, std::int64_t& calls) {
  Json args = c.args(calls++);  // untimed: fixtures (delete_visit's visit) are made here
  for (auto _ : st) {
    auto [ok, text] = g_ws->call(c.command, std::move(args));
    if (!ok) return fail_bench(st, c.name + ": " + text);
    benchmark::DoNotOptimize(text.data());
  }
}

// The floor under every command that changes something: one row written in one
// transaction, committed as durably as the workspace commits (its journal and syncs).
void BM_bare_commit(benchmark::State& st) {
  std::int64_t n = 0;
  for (auto _ : st) {
    const std::string error = on_worker([&n]() -> std::string {
      std::lock_guard lock(g_ws->state().session_mutex);
      sqlite3* db = session_db();
      sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
      sqlite3_stmt* s = nullptr;
      sqlite3_prepare_v2(db,
                         "INSERT INTO visits (client_id, at, planned, created_at, updated_at) "
                         "VALUES (?1, '2024-06-07', 0, 'c', 'u')",
                         -1, &s, nullptr);
      sqlite3_bind_int64(s, 1, client_for(n++));
      const int rc = sqlite3_step(s);
      sqlite3_finalize(s);
      if (rc != SQLITE_DONE || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return sqlite3_errmsg(db);
      return {};
    });
    if (!error.empty()) return fail_bench(st, "bare commit: " + error);
  }
}

// --- login -----------------------------------------------------------------------------

void BM_login(benchmark::State& st) {
  for (auto _ : st) {
    auto [ok, text] = g_ws->call("login", {{"accountId", g_ws->account_id()},
                                           {"username", g_ws->username()},
                                           {"password", g_ws->password()}});
    if (!ok) return fail_bench(st, "login: " + text);
  }
  apply_sync_off();
  // A sign-in opens a new connection, whose page cache is empty: the next list would read
  // and decrypt the whole file (about twice a warm list's time). Interleaved at random,
  // those cold lists fell on the command or its baseline by chance and moved their
  // medians apart; untimed here, every list is measured warm.
  on_worker([] {
    std::lock_guard lock(g_ws->state().session_mutex);
    benchmark::DoNotOptimize(bare_list_clients(session_db()).size());
  });
}

// One Argon2id derivation with the sign-in's parameters (commands/keys.cpp).
void derive_once(const std::string& password) {
  unsigned char salt[crypto_pwhash_SALTBYTES];
  randombytes_buf(salt, sizeof salt);
  unsigned char key[32];
  if (crypto_pwhash(key, sizeof key, password.data(), password.size(), salt, 3,
                    std::size_t{65536} * 1024, crypto_pwhash_ALG_ARGON2ID13) != 0)
    die("argon2id", "out of memory");
  benchmark::DoNotOptimize(key);
  sodium_memzero(key, sizeof key);
}

void BM_argon2id(benchmark::State& st) {
  for (auto _ : st) on_worker([] { derive_once(g_ws->password()); });
}

// --- change_password -------------------------------------------------------------------

void BM_change_password(benchmark::State& st) {
  for (auto _ : st) {
    auto [ok, text] = g_ws->call("change_password", {{"currentPassword", g_ws->password()},
                                                     {"newPassword", g_ws->next_password()}});
    if (!ok) return fail_bench(st, "change_password: " + text);
    g_ws->password_changed();
  }
}

// The least a password change must do: check the current password, wrap a new key
// under the new password and a recovery key (three derivations), re-encrypt the file.
void BM_change_password_bare(benchmark::State& st) {
  const std::filesystem::path copy = g_ws->temp_dir() / "rekey-copy.db";
  DataKey key;
  {
    std::lock_guard lock(g_ws->state().session_mutex);
    key = g_ws->state().session->key.clone();
    std::filesystem::copy_file(g_ws->workspace_dir() / kDatabaseFileName, copy,
                               std::filesystem::copy_options::overwrite_existing);
  }
  Result<Database> db = open_database(copy, key);
  if (!db) return fail_bench(st, db.error().debug());
  for (auto _ : st) {
    const Status rekeyed = on_worker([&db] {
      for (int i = 0; i < 3; ++i) derive_once(g_ws->password());
      DataKey next;
      randombytes_buf(next.data(), next.size());
      return change_key(db->get(), next);
    });
    if (!rekeyed) return fail_bench(st, rekeyed.error().debug());
  }
  db->close();
  std::filesystem::remove(copy);
}

// --- export_backup ---------------------------------------------------------------------

void BM_export_backup(benchmark::State& st) {
  const std::string path = (g_ws->temp_dir() / "bench.tovarellebackup").string();
  for (auto _ : st) {
    auto [ok, text] = g_ws->call("export_backup", {{"path", path}});
    if (!ok) return fail_bench(st, "export_backup: " + text);
  }
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The same bytes as a backup file, written as durably: header, vault length, vault,
// database, to a temporary file that is synced and renamed into place.
void BM_export_backup_bare(benchmark::State& st) {
  const std::filesystem::path path = g_ws->temp_dir() / "bare.tovarellebackup";
  const std::filesystem::path tmp = g_ws->temp_dir() / "bare.tovarellebackup.tmp";
  for (auto _ : st) {
    const std::string error = on_worker([&]() -> std::string {
      std::string vault, database;
      {
        std::lock_guard lock(g_ws->state().session_mutex);
        vault = read_file(g_ws->workspace_dir() / "vault.json");
        database = read_file(g_ws->workspace_dir() / kDatabaseFileName);
      }
      std::FILE* out = std::fopen(tmp.c_str(), "wb");
      if (!out) return "cannot write " + tmp.string();
      const std::uint32_t n = static_cast<std::uint32_t>(vault.size());
      const unsigned char len[4] = {
          static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
          static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
      std::fwrite("TOVARELLE-BACKUP-1\n", 1, 19, out);
      std::fwrite(len, 1, 4, out);
      std::fwrite(vault.data(), 1, vault.size(), out);
      std::fwrite(database.data(), 1, database.size(), out);
      std::fflush(out);
      ::fsync(fileno(out));
      std::fclose(out);
      std::filesystem::rename(tmp, path);
      return {};
    });
    if (!error.empty()) return fail_bench(st, error);
  }
}

// --- the table -------------------------------------------------------------------------

// Keeps the median of each benchmark (the single run when there is one repetition) and
// the fastest and slowest repetition, in milliseconds, and passes every run on to the
// console report.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  TableReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (run.error_occurred) continue;
      const double ms =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        medians_[name] = ms;
      else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min")
        spreads_[name].first = ms;
      else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "max")
        spreads_[name].second = ms;
      else if (run.run_type == Run::RT_Iteration && !has_aggregates_[name])
        medians_[name] = ms;
      if (run.run_type == Run::RT_Aggregate) has_aggregates_[name] = true;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  const double* median(const std::string& name) const {
    auto it = medians_.find(name);
    return it == medians_.end() ? nullptr : &it->second;
  }
  // Fastest and slowest repetition; none with a single one.
  const std::pair<double, double>* spread(const std::string& name) const {
    auto it = spreads_.find(name);
    return it == spreads_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, std::pair<double, double>> spreads_;
  std::map<std::string, bool> has_aggregates_;
};

enum class Goal { None, Ratio, Millis, BaselinePlusMillis };

struct Row {
  std::string label;
  std::string ours;
  std::string baseline;  // "" for none
  Goal goal;
  double limit;
};

std::string ms_text(double ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, ms < 10 ? "%.3f ms" : "%.1f ms", ms);
  return buf;
}

// "87.0 ms (84.1-95.3)": the median, then the fastest and slowest repetition.
std::string spread_text(const TableReporter& report, const std::string& name, double median) {
  std::string text = ms_text(median);
  if (const auto* spread = report.spread(name)) {
    char buf[48];
    std::snprintf(buf, sizeof buf, spread->second < 10 ? " (%.3f-%.3f)" : " (%.1f-%.1f)",
                  spread->first, spread->second);
    text += buf;
  }
  return text;
}

int core_count() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return static_cast<int>(std::thread::hardware_concurrency());
}

void print_table(const TableReporter& report, const Options& opt, double generation_seconds,
                 const std::vector<Row>& rows) {
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("workspace: %lld clients x 8 fields, %lld visits (generated in %.1f s)%s%s\n",
              static_cast<long long>(opt.size.clients), static_cast<long long>(opt.size.visits),
              generation_seconds, opt.smoke ? "  [smoke run: figures mean nothing]" : "",
              opt.sync_off ? "  [--sync-off: writes not synced]" : "");
  std::printf("machine: %d cores (nproc), load average %.2f %.2f %.2f at the end\n", core_count(),
              load[0], load[1], load[2]);
  std::printf(
      "times: median of the repetitions (fastest-slowest in brackets), wall clock, through the "
      "dispatcher\n\n");
  std::printf("%-32s %28s %28s %8s  %-22s %s\n", "operation", "ours", "baseline", "ratio", "goal",
              "");
  for (const Row& row : rows) {
    const double* ours = report.median(row.ours);
    if (!ours) continue;
    const double* base = row.baseline.empty() ? nullptr : report.median(row.baseline);
    char ratio[16] = "-";
    if (base && *base > 0) std::snprintf(ratio, sizeof ratio, "%.2fx", *ours / *base);
    char goal[40] = "-";
    const char* verdict = "";
    switch (row.goal) {
      case Goal::None:
        break;
      case Goal::Ratio:
        std::snprintf(goal, sizeof goal, "<= %.1fx baseline", row.limit);
        if (base) verdict = *ours <= row.limit * *base ? "met" : "MISSED";
        break;
      case Goal::Millis:
        std::snprintf(goal, sizeof goal, "<= %.0f ms", row.limit);
        verdict = *ours <= row.limit ? "met" : "MISSED";
        break;
      case Goal::BaselinePlusMillis:
        std::snprintf(goal, sizeof goal, "<= baseline + %.0f ms", row.limit);
        if (base) verdict = *ours <= *base + row.limit ? "met" : "MISSED";
        break;
    }
    std::printf("%-32s %28s %28s %8s  %-22s %s\n", row.label.c_str(),
                spread_text(report, row.ours, *ours).c_str(),
                base ? spread_text(report, row.baseline, *base).c_str() : "-", ratio, goal,
                verdict);
  }
}

// --- registration ----------------------------------------------------------------------

Options parse_own_flags(int& argc, char** argv) {
  Options opt;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto number = [&](std::string_view prefix) {
      std::int64_t value = 0;
      const auto tail = arg.substr(prefix.size());
      const auto [end, ec] = std::from_chars(tail.data(), tail.data() + tail.size(), value);
      if (ec != std::errc() || end != tail.data() + tail.size() || value < 1) die("bad flag", arg);
      return value;
    };
    if (arg == "--smoke") {
      opt.smoke = true;
      opt.size.clients = 300;
      opt.size.visits = 1'500;
    } else if (arg == "--sync-off") {
      opt.sync_off = true;
    } else if (arg.starts_with("--repetitions=")) {
      opt.repetitions = static_cast<int>(number("--repetitions="));
    } else if (arg.starts_with("--clients=")) {
      opt.size.clients = number("--clients=");
    } else if (arg.starts_with("--visits=")) {
      opt.size.visits = number("--visits=");
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return opt;
}

int g_repetitions = 0;  // --repetitions, for every benchmark

benchmark::internal::Benchmark* once_each(benchmark::internal::Benchmark* b, int repetitions) {
  if (g_repetitions > 0) repetitions = g_repetitions;
  // One call per repetition: the median of the repetitions is the median call.
  return b->Iterations(1)
      ->Repetitions(repetitions)
      ->ReportAggregatesOnly(repetitions > 1)
      ->ComputeStatistics(
          "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->ComputeStatistics(
          "max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

std::vector<Row> register_benchmarks(const Options& opt) {
  const bool smoke = opt.smoke;
  g_repetitions = opt.repetitions;
  const std::string clients = std::to_string(opt.size.clients);
  once_each(benchmark::RegisterBenchmark("list_clients/dispatcher", BM_list_clients),
            smoke ? 2 : 21);
  once_each(benchmark::RegisterBenchmark("list_clients/bare_select", BM_list_clients_bare),
            smoke ? 2 : 21);

  std::vector<Row> rows = {
      {"list_clients (" + clients + " clients)", "list_clients/dispatcher",
       "list_clients/bare_select", Goal::Ratio, 1.5},
  };

  // The import is measured once the program has it.
  if (find_command("import_clients")) {
    once_each(benchmark::RegisterBenchmark("import_clients/dispatcher", BM_import_clients),
              smoke ? 2 : 9);
    once_each(benchmark::RegisterBenchmark("import_clients/text", BM_import_clients_text),
              smoke ? 2 : 9);
    once_each(benchmark::RegisterBenchmark("import_clients/bare_insert", BM_import_clients_bare),
              smoke ? 2 : 9);
    rows.push_back({"import_clients (" + clients + " rows)", "import_clients/dispatcher",
                    "import_clients/bare_insert", Goal::Ratio, 2});
    rows.push_back({"  the same from the call's text", "import_clients/text",
                    "import_clients/bare_insert", Goal::Ratio, 2});
  }

  static std::vector<CommandCase> cases = command_cases();
  static std::map<std::string, std::int64_t> calls;
  for (const CommandCase& c : cases) {
    once_each(benchmark::RegisterBenchmark(
                  c.name.c_str(), [&c](benchmark::State& st) { run_case(st, c, calls[c.name]); }),
              smoke ? 3 : 201);
    rows.push_back(
        {c.name, c.name, c.command == "list_visits" ? "" : "bare_commit", Goal::Millis, 2});
  }
  once_each(benchmark::RegisterBenchmark("bare_commit", BM_bare_commit), smoke ? 3 : 201);
  rows.push_back({"(one bare durable commit)", "bare_commit", "", Goal::None, 0});

  once_each(benchmark::RegisterBenchmark("login/dispatcher", BM_login), smoke ? 1 : 9);
  once_each(benchmark::RegisterBenchmark("login/argon2id", BM_argon2id), smoke ? 1 : 9);
  rows.push_back({"login", "login/dispatcher", "login/argon2id", Goal::BaselinePlusMillis, 20});

  once_each(benchmark::RegisterBenchmark("change_password/dispatcher", BM_change_password),
            smoke ? 1 : 5);
  once_each(benchmark::RegisterBenchmark("change_password/bare_rekey", BM_change_password_bare),
            smoke ? 1 : 5);
  rows.push_back({"change_password (re-key)", "change_password/dispatcher",
                  "change_password/bare_rekey", Goal::None, 0});

  once_each(benchmark::RegisterBenchmark("export_backup/dispatcher", BM_export_backup),
            smoke ? 2 : 11);
  once_each(benchmark::RegisterBenchmark("export_backup/bare_copy", BM_export_backup_bare),
            smoke ? 2 : 11);
  rows.push_back(
      {"export_backup", "export_backup/dispatcher", "export_backup/bare_copy", Goal::None, 0});
  return rows;
}

}  // namespace
}  // namespace tov::bench

int main(int argc, char** argv) {
  using namespace tov::bench;
  const Options opt = parse_own_flags(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (sodium_init() < 0) die("libsodium", "failed to start");

  std::fprintf(stderr, "generating %lld clients, %lld visits...\n",
               static_cast<long long>(opt.size.clients), static_cast<long long>(opt.size.visits));
  BenchWorkspace ws(opt.size);
  g_ws = &ws;
  check_list_baseline();
  g_sync_off = opt.sync_off;
  apply_sync_off();

  const std::vector<Row> rows = register_benchmarks(opt);
  TableReporter reporter;
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_table(reporter, opt, ws.generation_seconds(), rows);
  benchmark::Shutdown();
  if (g_failed) std::fprintf(stderr, "bench: a command or a baseline failed (see above)\n");
  return g_failed ? 1 : 0;
}
