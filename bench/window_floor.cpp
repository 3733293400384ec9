// The window benchmark's native side: makes the workspace in the program's data
// directory of the run's home, then serves the bare floors on the same database file,
// on request, so that they interleave with the window's own calls.
//
//   tovarelle_window_floor --data-dir=DIR --rows-file=PATH [--clients=N] [--visits=N]
//                          [--planned=N --planned-from=YYYY-MM]
//
// Once the workspace is made it writes the import's rows (as the page sends them) to
// PATH and one JSON line to standard output: {"accountId", "username", "password",
// "generatedSeconds"}. Then it answers one JSON line for each line read:
//   list          the bare SELECT written to the list's JSON: {"ms", "bytes"}
//   import        the bare INSERTs of the import's rows, then removed again: {"ms"}
//   max-id        the highest client id: {"id"}
//   remove-after N  removes the clients above id N (what an import added): {"ok"}
// It ends at the end of its input. Exit status 2 when the workspace can't be made.
#include <sodium.h>
#include <sys/stat.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "bench_workspace.h"
#include "floors.h"

namespace tov::bench {
namespace {

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

std::int64_t number(std::string_view text, std::string_view what) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) die("bad number", what);
  return value;
}

void answer(const Json& j) {
  std::cout << j.dump() << '\n' << std::flush;
}

// The requests, on a thread of their own (the main thread's heap made the workspace).
void serve(BenchWorkspace& ws) {
  sqlite3* db = ws.state().session->db.get();
  const std::vector<ImportSample> rows = import_samples(ws.size().clients + 1, ws.size().clients);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::lock_guard lock(ws.state().session_mutex);
    if (line == "list") {
      const auto started = std::chrono::steady_clock::now();
      const std::string text = bare_list_clients(db);
      answer({{"ms", ms_since(started)}, {"bytes", text.size()}});
    } else if (line == "import") {
      const std::int64_t before = max_client_id(db);
      const auto started = std::chrono::steady_clock::now();
      const std::string error = bare_import(db, rows);
      const double ms = ms_since(started);
      remove_clients_after(db, before);
      if (!error.empty()) die("bare import", error);
      answer({{"ms", ms}});
    } else if (line == "max-id") {
      answer({{"id", max_client_id(db)}});
    } else if (line.starts_with("remove-after ")) {
      remove_clients_after(db, number(std::string_view(line).substr(13), line));
      answer({{"ok", true}});
    } else {
      die("unknown request", line);
    }
  }
}

}  // namespace
}  // namespace tov::bench

int main(int argc, char** argv) {
  using namespace tov::bench;
  if (sodium_init() < 0) die("libsodium", "failed to start");
  WorkspaceSize size;
  std::filesystem::path data_dir, rows_file;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto value = [&](std::string_view flag) { return arg.substr(flag.size()); };
    if (arg.starts_with("--data-dir="))
      data_dir = value("--data-dir=");
    else if (arg.starts_with("--rows-file="))
      rows_file = value("--rows-file=");
    else if (arg.starts_with("--clients="))
      size.clients = number(value("--clients="), arg);
    else if (arg.starts_with("--visits="))
      size.visits = number(value("--visits="), arg);
    else if (arg.starts_with("--planned="))
      size.planned = number(value("--planned="), arg);
    else if (arg.starts_with("--planned-from="))
      size.planned_from = value("--planned-from=");
    else
      die("unknown flag", arg);
  }
  if (data_dir.empty() || rows_file.empty()) die("usage", "--data-dir=DIR --rows-file=PATH");
  if (size.clients < 1) die("bad flag", "--clients must be at least 1");

  BenchWorkspace ws(size, data_dir);
  // The command's answer and the floor's must be the same text, or it is no floor.
  {
    const std::string ours = ws.must("list_clients");
    std::lock_guard lock(ws.state().session_mutex);
    if (bare_list_clients(ws.state().session->db.get()) != ours)
      die("list floor", "the bare list differs from list_clients");
  }
  {
    const std::string rows =
        import_rows(import_samples(ws.size().clients + 1, ws.size().clients)).dump();
    std::ofstream out(rows_file, std::ios::binary | std::ios::trunc);
    out << rows;
    if (!out.flush()) die("rows file", rows_file.string());
    ::chmod(rows_file.c_str(), 0600);
  }
  answer({{"accountId", ws.account_id()},
          {"username", ws.username()},
          {"password", ws.password()},
          {"generatedSeconds", ws.generation_seconds()}});
  std::thread worker([&ws] { serve(ws); });
  worker.join();
  return 0;
}
