// The data directory of this test process: created once, set as DATA_DIR (which can be
// set only once per process), removed at exit.
#pragma once

#include <filesystem>

namespace tov::test {

const std::filesystem::path& test_data_dir();

// Lines of errors.jsonl in the test data directory (empty when missing).
std::size_t error_log_lines();
void remove_error_log();

}  // namespace tov::test
