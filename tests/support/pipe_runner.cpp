#include "support/pipe_runner.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tov::test {

Json PipeRun::answer(const Json& id) const {
  for (const Json& line : lines)
    if (line.contains("id") && line["id"] == id) return line;
  return nullptr;
}

PipeRun run_pipe(const std::filesystem::path& xdg, const std::vector<std::string>& requests) {
  const auto in = xdg / "pipe-in.txt";
  const auto out = xdg / "pipe-out.txt";
  {
    std::ofstream f(in, std::ios::binary);
    for (const auto& r : requests) f << r << '\n';
  }
  std::string cmd = "XDG_DATA_HOME='" + xdg.string() + "' '" TOVARELLE_PIPE_PATH "' < '" +
                    in.string() + "' > '" + out.string() + "'";
  int status = std::system(cmd.c_str());
  PipeRun run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream f(out, std::ios::binary);
  for (std::string line; std::getline(f, line);) {
    Json v = Json::parse(line, nullptr, false);
    run.lines.push_back(v.is_discarded() ? Json("<unparsable: " + line + ">") : v);
  }
  return run;
}

}  // namespace tov::test
