// Secrets that erase themselves: nothing of them may stay behind where they came from.
#include "lib/secret.h"

#include <gtest/gtest.h>

#include <string>

namespace tov {
namespace {

TEST(SecretString, LeavesNoCopyInTheStringItTookOver) {
  for (std::string text : {"a quiet evening", "a passphrase long enough to live on the heap"}) {
    SCOPED_TRACE(text);
    std::string source = text;
    const char* bytes = source.data();
    const std::size_t n = source.size();
    // Whether the text lives in the string object itself (its small-string buffer).
    const auto* object = reinterpret_cast<const char*>(&source);
    const bool in_place = bytes >= object && bytes < object + sizeof source;
    {
      SecretString secret(std::move(source));
      EXPECT_EQ(secret.str(), text);
    }
    // A move copies such a text rather than handing its buffer over: zeroed there too.
    if (in_place) {
      EXPECT_EQ(source.data(), bytes);
      EXPECT_EQ(std::string_view(bytes, n), std::string(n, '\0'));
    }
  }
}

}  // namespace
}  // namespace tov
