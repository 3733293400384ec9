// The page files and window icons carried inside the executable (made at build time by
// tools/embed_page from web/dist and icons/). Nothing here includes GTK.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "lib/app_error.h"

namespace tov::shell {

// One file of the page: its key (the path from the page root, with a leading slash),
// the Content-Type it is served with, and its bytes compressed with Brotli.
struct PageFile {
  std::string_view key;
  std::string_view content_type;
  std::span<const unsigned char> brotli;
  std::size_t size;  // decompressed
};

// Every page file, sorted by key.
std::span<const PageFile> page_files();

// The file for a key; nullptr when the page has none. Keys match byte for byte.
const PageFile* find_page_file(std::string_view key);

// The file's bytes. Fails only when the embedded data is damaged, which the build
// prevents; the caller still answers the request rather than ending the process.
Result<std::string> decompress(const PageFile& file);

// The SHA-256 digests of the page's scripts in the policy's hash-source form
// ('sha256-...'), blank-separated: lazily loaded modules first, the main module last.
std::string_view script_digests();

// The window icons as PNG files, smallest first.
std::span<const std::span<const unsigned char>> icon_pngs();

namespace detail {
// Defined by the generated source.
extern const PageFile kPageFiles[];
extern const std::size_t kPageFileCount;
extern const char kScriptDigests[];
extern const std::span<const unsigned char> kIcons[];
extern const std::size_t kIconCount;
}  // namespace detail

}  // namespace tov::shell
