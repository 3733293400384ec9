#include "lib/text.h"

#include <gtest/gtest.h>

#include <string>

namespace tov {
namespace {

// The validity check takes ASCII eight bytes at a time: every case is tried at each
// offset after an ASCII prefix, so the sequence falls at every place of a chunk and
// across the chunk boundary, and with ASCII after it.
TEST(Utf8, ValidityAtEveryOffset) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"ascii", "plain text", true},
      {"two bytes", "\xC3\xB6", true},
      {"three bytes", "\xE2\x82\xAC", true},
      {"four bytes", "\xF0\x9F\x98\x80", true},
      {"largest scalar", "\xF4\x8F\xBF\xBF", true},
      {"lone continuation", "\x80", false},
      {"overlong two bytes", "\xC0\xAF", false},
      {"overlong three bytes", "\xE0\x80\xAF", false},
      {"overlong four bytes", "\xF0\x80\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false},
      {"lead byte F5", "\xF5\x80\x80\x80", false},
      {"continuation missing",
       "\xE2\x82"
       "A",
       false},
      {"control bytes are valid", std::string("\x01\x1F\x7F\0", 4), true},
  };
  for (const Case& c : cases) {
    for (std::size_t prefix = 0; prefix <= 17; ++prefix) {
      const std::string head(prefix, 'a');
      EXPECT_EQ(is_valid_utf8(head + c.bytes), c.valid) << c.name << " after " << prefix;
      EXPECT_EQ(is_valid_utf8(head + c.bytes + "tail text"), c.valid)
          << c.name << " after " << prefix << ", then ASCII";
    }
  }
  // Cut off at the very end of the text, whatever the offset.
  for (std::size_t prefix = 0; prefix <= 17; ++prefix)
    EXPECT_FALSE(is_valid_utf8(std::string(prefix, 'a') + "\xF0\x9F\x98")) << prefix;
  EXPECT_TRUE(is_valid_utf8(""));
}

}  // namespace
}  // namespace tov
