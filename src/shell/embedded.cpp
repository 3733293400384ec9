/*
 * Looks up and unpacks the page files in the tables defined by the generated source. Lookup
 * binary-searches the key-sorted table, and decompress fills a buffer of the recorded size and
 * rejects output of any other length.
 */
#include "shell/embedded.h"

#include <brotli/decode.h>

#include <algorithm>

namespace tov::shell {

std::span<const PageFile> page_files() {
  return {detail::kPageFiles, detail::kPageFileCount};
}

const PageFile* find_page_file(std::string_view key) {
  const auto files = page_files();
  // The binary search relies on the generated table being sorted by key, and a found position
  // still needs an exact key match.
  const auto it = std::ranges::lower_bound(files, key, {}, &PageFile::key);
  return it != files.end() && it->key == key ? &*it : nullptr;
}

Result<std::string> decompress(const PageFile& file) {
  std::string out(file.size, '\0');
  std::size_t out_size = out.size();
  const BrotliDecoderResult result = BrotliDecoderDecompress(
      file.brotli.size(), file.brotli.data(), &out_size, reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != file.size)
    return fail(io_error("the embedded page file " + std::string(file.key) + " is damaged"));
  return out;
}

std::string_view script_digests() {
  return detail::kScriptDigests;
}

std::span<const std::span<const unsigned char>> icon_pngs() {
  return {detail::kIcons, detail::kIconCount};
}

}  // namespace tov::shell
