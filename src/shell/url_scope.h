// Which URLs the page may have opened in the default browser.
#pragma once

#include <cstddef>
#include <string_view>

namespace tov::shell {

// The calendar service whose event pages the page links to.
inline constexpr std::string_view kCalendarHost = "calendar.google.com";

// Longer URLs are refused: no event page needs one, and the handler's command line would
// not take one much longer.
inline constexpr std::size_t kMaxOpenerUrl = 8192;

// True for https://calendar.google.com followed by a path ("/" and anything after it,
// query and fragment included); the scheme and host may be written in any letter case.
// Refused: every other scheme (http, mailto, tel, javascript, file, ...), other hosts and
// look-alikes (a subdomain, a trailing dot, percent-encoding), user information, an
// explicit port, any character outside printable ASCII or a backslash anywhere, since
// browsers and the URL parsers of other programs disagree on what those mean, and a URL
// longer than kMaxOpenerUrl bytes.
bool url_in_opener_scope(std::string_view url);

}  // namespace tov::shell
