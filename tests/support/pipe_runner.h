// Runs tovarelle-pipe on a batch of request lines with its own data directory.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "lib/json.h"

namespace tov::test {

struct PipeRun {
  int exit_code = -1;
  std::vector<Json> lines;  // every output line, parsed
  // The answer with this id (null Json if none).
  Json answer(const Json& id) const;
};

// Writes `requests` (one JSON value per line; strings are sent verbatim) to the runner's
// standard input and collects its output. XDG_DATA_HOME is `xdg_data_home`.
PipeRun run_pipe(const std::filesystem::path& xdg_data_home, const std::vector<std::string>& lines);

}  // namespace tov::test
