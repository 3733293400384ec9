/*
 * UTF-8 validation, repair, prefixes, line splitting and Unicode trimming, all built on
 * sequence_length, which decodes one scalar at a byte offset or returns 0. is_valid_utf8,
 * to_valid_utf8, utf8_prefix and trim_unicode step through text one scalar at a time with it.
 * split_lines needs no decoding, since newline bytes never occur inside a multibyte sequence.
 */
#include "lib/text.h"

#include <cstdint>
#include <cstring>

namespace tov {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is invalid.
std::size_t sequence_length(std::string_view s, std::size_t i, char32_t* out = nullptr) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  std::size_t n;
  char32_t cp;
  if (c < 0x80) {
    if (out) *out = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    n = 2, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, cp = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Rejects overlong three- and four-byte forms, UTF-16 surrogates and values past U+10FFFF; for
  // example E0 80 80 decodes to 0, below 0x800, so it returns 0.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  if (out) *out = cp;
  return n;
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  // Every text written into an answer passes here (the client list: 20,000 rows), and
  // nearly all of it is ASCII: take that eight bytes at a time.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  for (std::size_t i = 0; i < s.size();) {
    std::uint64_t chunk;
    // The last fewer-than-eight bytes, and any word holding a high bit, go byte by byte below.
    if (i + sizeof chunk <= s.size()) {
      std::memcpy(&chunk, s.data() + i, sizeof chunk);
      if (!(chunk & kHighBits)) {
        i += sizeof chunk;
        continue;
      }
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = sequence_length(s, i);
    if (!n) return false;
    i += n;
  }
  return true;
}

std::string to_valid_utf8(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = sequence_length(s, i);
    if (n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      // Each byte that starts no valid sequence becomes one U+FFFD, so "a\xFFb" becomes "a", EF BF
      // BD, "b".
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string_view utf8_prefix(std::string_view s, std::size_t max_chars) {
  std::size_t i = 0;
  for (std::size_t chars = 0; i < s.size() && chars < max_chars; ++chars) {
    std::size_t n = sequence_length(s, i);
    // An invalid byte counts as one character, so the loop always advances and stops after
    // max_chars steps.
    i += n ? n : 1;
  }
  return s.substr(0, i);
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // A final newline adds no empty last line: "a\n" gives ["a"], while "\n" gives [""].
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string_view trim_unicode(std::string_view s) {
  // Leading: step forward over white-space scalars.
  std::size_t begin = 0;
  while (begin < s.size()) {
    char32_t cp = 0;
    std::size_t n = sequence_length(s, begin, &cp);
    if (!n || !is_white_space(cp)) break;
    begin += n;
  }
  // Trailing: find the last scalar's start, test it, repeat.
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    char32_t cp = 0;
    std::size_t n = sequence_length(s, start, &cp);
    // Stops when the bytes from start do not form exactly the final scalar, so an invalid tail is
    // kept.
    if (!n || start + n != end || !is_white_space(cp)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

}  // namespace tov
