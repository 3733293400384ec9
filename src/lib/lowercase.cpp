#include "lib/lowercase.h"

#include <sodium.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <cstdlib>
#include <vector>

namespace tov {
namespace {

// A UTF-16 working buffer that is zeroed when it goes: it may hold a password.
struct Utf16Buffer {
  std::vector<UChar> units;
  ~Utf16Buffer() { sodium_memzero(units.data(), units.capacity() * sizeof(UChar)); }
};

// ICU refuses only impossible input here (the text is valid UTF-8 and the sizes were
// asked for first); a failure is a fault of the program.
void check(UErrorCode status) {
  if (U_FAILURE(status)) std::abort();
}

}  // namespace

std::string unicode_lowercase(std::string_view text) {
  if (text.empty()) return {};
  const auto length = static_cast<int32_t>(text.size());

  // A UTF-8 text never needs more UTF-16 units than it has bytes.
  Utf16Buffer source;
  source.units.resize(text.size());
  int32_t source_len = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8Lenient(source.units.data(), length, &source_len, text.data(), length, &status);
  check(status);

  // The lowercase form can grow (U+0130 takes two units): size it, then map.
  Utf16Buffer lower;
  lower.units.resize(static_cast<std::size_t>(source_len) * 2 + 1);
  status = U_ZERO_ERROR;
  int32_t lower_len = u_strToLower(lower.units.data(), static_cast<int32_t>(lower.units.size()),
                                   source.units.data(), source_len, "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    sodium_memzero(lower.units.data(), lower.units.size() * sizeof(UChar));
    lower.units.resize(static_cast<std::size_t>(lower_len));
    status = U_ZERO_ERROR;
    lower_len =
        u_strToLower(lower.units.data(), lower_len, source.units.data(), source_len, "", &status);
  }
  check(status);

  // Each UTF-16 unit becomes at most three UTF-8 bytes.
  std::string out(static_cast<std::size_t>(lower_len) * 3, '\0');
  int32_t out_len = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, lower.units.data(), lower_len,
              &status);
  check(status);
  // Shrink without reallocating, so no unzeroed copy of the bytes is left behind.
  sodium_memzero(out.data() + out_len, out.size() - static_cast<std::size_t>(out_len));
  out.resize(static_cast<std::size_t>(out_len));
  return out;
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace tov
