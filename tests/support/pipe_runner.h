// Runs tovarelle-pipe on a batch of request lines with its own data directory.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "lib/json.h"

namespace tov::test {

struct PipeRun {
  int exit_code = -1;
  std::vector<Json> lines;         // every output line, parsed
  std::vector<std::string> texts;  // and as written
  // The answer with this id (null Json if none).
  Json answer(const Json& id) const;
};

// Writes `requests` (one JSON value per line; strings are sent verbatim) to the runner's
// standard input and collects its output. XDG_DATA_HOME is `xdg_data_home`.
PipeRun run_pipe(const std::filesystem::path& xdg_data_home, const std::vector<std::string>& lines);

}  // namespace tov::test

namespace tov::test {

// A running tovarelle-pipe, driven one request at a time.
class PipeProcess {
 public:
  explicit PipeProcess(const std::filesystem::path& xdg_data_home);
  ~PipeProcess();  // closes its input and waits for it
  PipeProcess(const PipeProcess&) = delete;
  PipeProcess& operator=(const PipeProcess&) = delete;

  // Sends one command and waits for its answer line: {"id":..,"ok":..} or {"id":..,"err":..}.
  Json call(const std::string& cmd, const Json& args = Json::object());
  // The result of a call that must succeed (fails the test otherwise).
  Json ok(const std::string& cmd, const Json& args = Json::object());
  // The error text of a call that must fail.
  std::string err(const std::string& cmd, const Json& args = Json::object());
  // The running process (for tests that look into it).
  int pid() const { return pid_; }
  // Event lines seen so far.
  const std::vector<Json>& events() const { return events_; }
  // Closes the input and answers the exit code.
  int finish();

 private:
  int pid_ = -1, in_ = -1, out_ = -1;
  int next_id_ = 1;
  std::string buffer_;
  std::vector<Json> events_;
};

}  // namespace tov::test
