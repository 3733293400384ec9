// embed_page: turns the built page (web/dist) and the window icons into one C++ source
// file, so that the executable carries them and reads nothing from disk.
//
//   embed_page <out.cpp> <page dir> [<icon.png>...]
//
// Every file under the page directory becomes an entry keyed by its path from the page
// root with a leading slash, compressed with Brotli at the highest quality. The SHA-256
// digests of the script files go into the content security policy: first the lazily
// loaded modules (by path), then the main module that index.html names. Icons are PNG
// files, stored as they are. The output is written only when it changed, so an unchanged
// page costs no recompilation.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string key;
  std::string content_type;
  std::string bytes;
};

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "embed_page: %s\n", message.c_str());
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string content_type_for(const fs::path& path) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".jpg", "image/jpeg"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain; charset=utf-8"},
  };
  const std::string ext = path.extension().string();
  for (const auto& [e, type] : kTypes)
    if (ext == e) return type;
  return "application/octet-stream";
}

bool is_text(const std::string& content_type) {
  return content_type.starts_with("text/") || content_type == "image/svg+xml" ||
         content_type == "application/json";
}

std::string brotli(const std::string& in, bool text) {
  std::string out(BrotliEncoderMaxCompressedSize(in.size()), '\0');
  std::size_t out_size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS,
                             text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, in.size(),
                             reinterpret_cast<const uint8_t*>(in.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data())))
    die("Brotli compression failed");
  out.resize(out_size);
  return out;
}

std::string sha256_base64(const std::string& in) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  if (!EVP_Digest(in.data(), in.size(), digest, &digest_size, EVP_sha256(), nullptr))
    die("SHA-256 failed");
  unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(encoded, digest, static_cast<int>(digest_size));
  return {reinterpret_cast<char*>(encoded), static_cast<std::size_t>(n)};
}

// A C++ string literal for a key or type: the page's paths are plain ASCII, anything else
// is escaped.
std::string literal(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void write_bytes(std::ostringstream& out, const std::string& name, const std::string& bytes) {
  out << "alignas(16) const unsigned char " << name << "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out << "\n   ";
    out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
  }
  if (bytes.empty()) out << " 0";
  out << "\n};\n";
}

// The module that index.html loads: the first `src="/...js"` in the document.
std::string main_script_key(const std::vector<Entry>& entries) {
  for (const Entry& e : entries) {
    if (e.key != "/index.html") continue;
    const std::string& html = e.bytes;
    for (std::size_t at = html.find("src=\""); at != std::string::npos;
         at = html.find("src=\"", at + 5)) {
      const std::size_t begin = at + 5;
      const std::size_t end = html.find('"', begin);
      if (end == std::string::npos) break;
      std::string src = html.substr(begin, end - begin);
      if (src.ends_with(".js")) return src.starts_with('/') ? src : "/" + src;
    }
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) die("usage: embed_page <out.cpp> <page dir> [<icon.png>...]");
  const fs::path out_path = argv[1];
  const fs::path root = argv[2];
  if (!fs::is_regular_file(root / "index.html")) die(root.string() + " holds no index.html");

  std::vector<Entry> entries;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    const std::string key = "/" + fs::relative(item.path(), root).generic_string();
    entries.push_back({key, content_type_for(item.path()), read_file(item.path())});
  }
  // Sorted by key, byte for byte: the shell looks keys up by binary search.
  std::ranges::sort(entries, {}, &Entry::key);

  const std::string main_key = main_script_key(entries);
  std::vector<std::string> digests;
  std::string main_digest;
  for (const Entry& e : entries) {
    if (!e.content_type.starts_with("text/javascript")) continue;
    std::string d = "'sha256-" + sha256_base64(e.bytes) + "'";
    if (e.key == main_key)
      main_digest = std::move(d);
    else
      digests.push_back(std::move(d));
  }
  if (!main_digest.empty()) digests.push_back(std::move(main_digest));
  std::string digest_list;
  for (const std::string& d : digests) digest_list += (digest_list.empty() ? "" : " ") + d;

  std::ostringstream out;
  out << "// Generated by embed_page from " << root.filename().string()
      << " and the window icons: do not edit.\n"
         "#include \"shell/embedded.h\"\n\nnamespace tov::shell::detail {\nnamespace {\n\n";
  for (std::size_t i = 0; i < entries.size(); ++i)
    write_bytes(out, "kFile" + std::to_string(i),
                brotli(entries[i].bytes, is_text(entries[i].content_type)));
  for (int i = 3; i < argc; ++i)
    write_bytes(out, "kIcon" + std::to_string(i - 3), read_file(argv[i]));
  out << "\n}  // namespace\n\nconst PageFile kPageFiles[] = {\n";
  for (std::size_t i = 0; i < entries.size(); ++i)
    out << "    {" << literal(entries[i].key) << ", " << literal(entries[i].content_type)
        << ", {kFile" << i << ", sizeof kFile" << i << "}, " << entries[i].bytes.size() << "},\n";
  out << "};\nconst std::size_t kPageFileCount = " << entries.size() << ";\n\n"
      << "const char kScriptDigests[] = " << literal(digest_list) << ";\n\n";
  out << "const std::span<const unsigned char> kIcons[] = {\n";
  for (int i = 3; i < argc; ++i)
    out << "    {kIcon" << i - 3 << ", sizeof kIcon" << i - 3 << "},\n";
  if (argc == 3) out << "    {},\n";
  out << "};\nconst std::size_t kIconCount = " << argc - 3
      << ";\n\n}  // namespace tov::shell::detail\n";

  const std::string text = out.str();
  std::error_code ec;
  if (fs::exists(out_path, ec) && read_file(out_path) == text) return 0;
  const fs::path tmp = out_path.string() + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << text;
    if (!f.flush()) die("cannot write " + tmp.string());
  }
  fs::rename(tmp, out_path, ec);
  if (ec) die("cannot write " + out_path.string() + ": " + ec.message());
  return 0;
}
