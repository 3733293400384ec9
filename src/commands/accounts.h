// Workspace directories and account ids.
#pragma once

#include <filesystem>
#include <string>

namespace tov {

// 16 lowercase hexadecimal digits from 8 random bytes.
std::string new_account_id();

// accounts/<id> under the data directory.
std::filesystem::path account_dir(const std::filesystem::path& data_dir, const std::string& id);

}  // namespace tov
