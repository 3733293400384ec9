// The vault file reader on any bytes: it answers a Vault or a Json error, never throws,
// and whatever it reads writes back as the 15-line file that reads as the same Vault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "workspace/vault.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tov::Result<tov::Vault> vault = tov::vault_from_json(text);
  if (!vault) {
    FUZZ_CHECK(vault.error().kind == tov::AppError::Kind::Json);
    FUZZ_CHECK(!vault.error().text.empty());
    return 0;
  }
  const std::string written = tov::vault_to_text(*vault);
  FUZZ_CHECK(std::count(written.begin(), written.end(), '\n') == 14);
  FUZZ_CHECK(written.back() == '}');
  tov::Result<tov::Vault> again = tov::vault_from_json(written);
  FUZZ_CHECK_MSG(again.has_value(), again ? "" : again.error().text);
  FUZZ_CHECK(*again == *vault);
  return 0;
}
