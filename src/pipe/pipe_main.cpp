// tovarelle-pipe: the program without its window. The same start-up, dispatcher and
// worker pool, with the page's bridge replaced by standard input and output:
//
//   in:  {"id": <any>, "cmd": "<command name>", "args": {...}}      one per line
//   out: {"id": <same>, "ok": <result>} | {"id": <same>, "err": "<text>"}
//        {"event": "<name>", "payload": <value>}
//
// Answers are written in the order they finish. At end of input the runner waits for
// every pending answer and exits 0.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "lib/dispatcher.h"
#include "lib/error_log.h"
#include "lib/startup.h"

namespace {

std::mutex& out_mutex() {
  static auto* m = new std::mutex;
  return *m;
}

void write_line(const std::string& line) {
  std::lock_guard lock(out_mutex());
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void answer(const tov::Json& id, bool ok, const std::string& json_text) {
  // The result is already compact JSON text: splice it in rather than re-parse it.
  std::string line =
      "{\"id\":" + tov::to_compact(id) + (ok ? ",\"ok\":" : ",\"err\":") + json_text + "}";
  write_line(line);
}

}  // namespace

int main() {
  auto state = tov::setup_app([](const std::string& event, const tov::Json& payload) {
    write_line(tov::to_compact(tov::Json{{"event", event}, {"payload", payload}}));
  });
  if (!state) {
    std::fprintf(stderr, "tovarelle-pipe: start-up failed: %s\n", state.error().display().c_str());
    return 1;
  }

  auto* dispatcher = new tov::Dispatcher(**state);  // lives until _exit
  // Standard input is read only through std::cin: let it buffer on its own instead of a
  // character at a time through stdio (an import's line can be megabytes long).
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    tov::Json request = tov::Json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (request.is_discarded() || !request.is_object()) {
      answer(nullptr, false, tov::to_compact(tov::Json("malformed request: not a JSON object")));
      continue;
    }
    tov::Json id = request.contains("id") ? request["id"] : tov::Json();
    auto cmd = request.find("cmd");
    if (cmd == request.end() || !cmd->is_string()) {
      answer(nullptr, false,
             tov::to_compact(tov::Json("malformed request: `cmd` must be a string")));
      continue;
    }
    // Moved, not copied: an import's rows can be tens of megabytes.
    tov::Json args = tov::Json::object();
    if (auto given = request.find("args"); given != request.end()) args = std::move(*given);
    if (!args.is_object()) {
      answer(nullptr, false,
             tov::to_compact(tov::Json("malformed request: `args` must be an object")));
      continue;
    }
    std::string name = cmd->get<std::string>();
    bool handled = dispatcher->invoke(name, std::move(args),
                                      [id](bool ok, std::string text) { answer(id, ok, text); });
    if (!handled) answer(id, false, tov::to_compact(tov::Json(tov::not_found_text(name))));
  }
  dispatcher->wait_idle();
  std::fflush(stdout);
  // Like closing the window: no session is locked, nothing else of ours runs.
  _exit(0);
}
