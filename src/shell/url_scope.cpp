/*
 * Checks a URL against one fixed https host by scanning the raw bytes, without parsing the URL.
 */
#include "shell/url_scope.h"

#include <algorithm>

namespace tov::shell {
namespace {

bool iequals_ascii(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

bool url_in_opener_scope(std::string_view url) {
  if (url.size() > kMaxOpenerUrl) return false;
  // Also refuses space and control bytes, since 0x20 and below fail the check.
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f || c == '\\')
      return false;

  constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size() || !iequals_ascii(url.substr(0, kScheme.size()), kScheme))
    return false;
  const std::string_view rest = url.substr(kScheme.size());

  // The authority runs to the first "/", "?" or "#"; a path must follow it.
  const std::size_t end = rest.find_first_of("/?#");
  if (end == std::string_view::npos || rest[end] != '/') return false;
  return iequals_ascii(rest.substr(0, end), kCalendarHost);
}

}  // namespace tov::shell
