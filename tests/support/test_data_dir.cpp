/*
 * Makes the process's data directory on the first call, registers it with set_data_dir and deletes
 * it at exit; the log helpers count or remove errors.jsonl inside it.
 */
#include "support/test_data_dir.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include "lib/error_log.h"

namespace tov::test {

const std::filesystem::path& test_data_dir() {
  // Never deleted, so the path still exists when the exit handler reads it after static objects
  // are destroyed.
  static const std::filesystem::path* dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tovarelle-data-XXXXXX").string();
    auto* p = new std::filesystem::path(::mkdtemp(tmpl.data()));
    set_data_dir(*p);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(*dir, ec);
    });
    return p;
  }();
  return *dir;
}

std::size_t error_log_lines() {
  std::ifstream in(test_data_dir() / "errors.jsonl");
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

void remove_error_log() {
  std::error_code ec;
  std::filesystem::remove(test_data_dir() / "errors.jsonl", ec);
}

}  // namespace tov::test
