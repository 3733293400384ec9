/*
 * Makes random hex account ids from libsodium's generator and builds account directory paths.
 */
#include "commands/accounts.h"

#include <sodium.h>

#include <array>

namespace tov {

std::string new_account_id() {
  std::array<unsigned char, 8> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::array<char, 17> hex{};
  // The 17th char takes sodium_bin2hex's terminating null; the string keeps the 16 digits.
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  return std::string(hex.data(), 16);
}

std::filesystem::path account_dir(const std::filesystem::path& data_dir, const std::string& id) {
  return data_dir / "accounts" / id;
}

}  // namespace tov
