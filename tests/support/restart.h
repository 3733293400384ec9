// The program's start-up on a data directory, as a new process makes it after the last
// one was killed: a forked child runs setup_app (the move of the old layout, the settling
// of cut-off restores and all the rest) on `data_dir` and ends there. What it leaves in
// the files is what the next window would find.
#pragma once

#include <filesystem>

namespace tov::test {

// True when the start-up succeeded.
bool start_program(const std::filesystem::path& data_dir);

}  // namespace tov::test
