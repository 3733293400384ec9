/*
 * Checks two helpers of the bridge. request_serial gives a number only for plain ASCII decimals
 * from 1 to 19 digits, with no sign, space, leading zero or prefix. new_nonce gives 32 lowercase
 * hex characters, different in each of 64 calls.
 */
#include "shell/bridge/tokens.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace tov::shell::detail {
namespace {

struct SerialCase {
  const char* token;
  std::optional<unsigned long long> serial;
};

const SerialCase kSerials[] = {
    {"1", 1},
    {"42", 42},
    {"9999999999999999999", 9999999999999999999ull},  // the most digits taken
    {"10000000000000000000", std::nullopt},           // one digit more
    {"18446744073709551615", std::nullopt},           // fits, but in 20 digits
    {"", std::nullopt},
    {"0", std::nullopt},
    {"01", std::nullopt},
    {"-1", std::nullopt},
    {"+1", std::nullopt},
    {" 1", std::nullopt},
    {"1 ", std::nullopt},
    {"1a", std::nullopt},
    {"0x1", std::nullopt},
    {"\xD9\xA1", std::nullopt},  // an Arabic-Indic digit one
};

TEST(BridgeTokens, RequestSerialsAreTheHelpersDecimalsFromOne) {
  for (const SerialCase& c : kSerials) {
    // SCOPED_TRACE names the token in any failure, since otherwise every case in the loop would
    // report alike.
    SCOPED_TRACE(c.token);
    EXPECT_EQ(request_serial(c.token), c.serial);
  }
}

TEST(BridgeTokens, NoncesAreFreshLowercaseHexOf16Bytes) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string nonce = new_nonce();
    ASSERT_EQ(nonce.size(), 32u);
    for (char c : nonce) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << nonce;
    EXPECT_TRUE(seen.insert(nonce).second) << "repeated: " << nonce;
  }
}

}  // namespace
}  // namespace tov::shell::detail
