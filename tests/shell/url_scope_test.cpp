/*
 * Tests url_in_opener_scope, the check on whether a URL may be opened, with a table of URLs that
 * it must accept or refuse, and then a bound on URL length. Each failing row prints its URL, so
 * the row at fault shows in the output.
 */
#include "shell/url_scope.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tov::shell {
namespace {

struct Case {
  const char* url;
  bool allowed;
};

// Only https on the exact host with an explicit path passes, and the case of scheme and host does
// not matter. A missing path, any other scheme, a subdomain or look-alike host, a trailing dot, an
// encoded dot, user info, any port (443 included), whitespace, a backslash, non-ASCII bytes and
// the empty text are all refused.
TEST(UrlScope, OnlyHttpsOnTheCalendarHost) {
  const Case cases[] = {
      {"https://calendar.google.com/calendar/render?action=TEMPLATE&text=Anna+%E2%80%93+Next",
       true},
      {"https://calendar.google.com/", true},
      {"HTTPS://Calendar.Google.COM/calendar/render", true},
      {"https://calendar.google.com/a#frag", true},
      // No path: the scope's pattern is the host followed by "/*".
      {"https://calendar.google.com", false},
      {"https://calendar.google.com?x=1", false},
      // Other schemes.
      {"http://calendar.google.com/calendar/render", false},
      {"mailto:someone@example.com", false},
      {"tel:+37120000000", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"https:calendar.google.com/", false},
      {"https:///calendar.google.com/", false},
      // Other hosts and look-alikes.
      {"https://google.com/calendar", false},
      {"https://evil.calendar.google.com/", false},
      {"https://calendar.google.com.evil.com/", false},
      {"https://calendar.google.com./", false},
      {"https://calendar%2Egoogle.com/", false},
      {"https://calendar.google.co/", false},
      // User information, ports.
      {"https://user@calendar.google.com/", false},
      {"https://calendar.google.com@evil.com/", false},
      {"https://calendar.google.com:443/", false},
      {"https://calendar.google.com:8080/", false},
      // Characters that parsers disagree on.
      {"https://calendar.google.com\\@evil.com/", false},
      {"https://calendar.google.com/ a", false},
      {"https://calendar.google.com/\ta", false},
      {" https://calendar.google.com/", false},
      {"https://calendar.google.com/\xc3\xa9", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(url_in_opener_scope(c.url), c.allowed) << c.url;
}

TEST(UrlScope, RefusesUrlsOverEightKilobytes) {
  // The prefix is 49 characters, so the 8192 row pads it with 8143 'a's; the length limit counts
  // the whole URL.
  const std::string start = "https://calendar.google.com/calendar/render?text=";
  // The first pair is spelled std::pair{std::size_t{8192}, true} because a braced list must deduce
  // one element type; that fixes pair<size_t, bool> for the bare rows after it.
  for (auto [length, allowed] :
       {std::pair{std::size_t{8192}, true}, {8193, false}, {200000, false}})
    EXPECT_EQ(url_in_opener_scope(start + std::string(length - start.size(), 'a')), allowed)
        << length;
}

}  // namespace
}  // namespace tov::shell
