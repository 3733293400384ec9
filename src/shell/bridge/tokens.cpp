/*
 * Makes page-load nonces from libsodium randomness and reads request tokens back into serials.
 */
#include "shell/bridge/tokens.h"

#include <sodium.h>

namespace tov::shell::detail {

std::string new_nonce() {
  unsigned char raw[16];
  randombytes_buf(raw, sizeof raw);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string nonce;
  for (unsigned char b : raw) (nonce += kHex[b >> 4]) += kHex[b & 15];
  return nonce;
}

std::optional<unsigned long long> request_serial(std::string_view token) {
  // Nineteen digits stay below 10^19, within unsigned long long, so n can't overflow; "0" is
  // refused as a leading zero.
  if (token.empty() || token.size() > 19 || token.front() == '0') return std::nullopt;
  unsigned long long n = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}

}  // namespace tov::shell::detail
