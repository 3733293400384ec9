// The backup file reader on any file: read from disk as a restore reads it, split into
// its vault and database parts, and the vault part checked as a restore checks it.
// Every answer is a value or a user message, and a split puts the parts back together
// into the same bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "workspace/backup_file.h"
#include "workspace/vault.h"

namespace {

const std::filesystem::path& backup_path() {
  static const std::filesystem::path* path = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tovarelle-fuzz-XXXXXX").string();
    const char* dir = ::mkdtemp(tmpl.data());
    FUZZ_CHECK(dir != nullptr);
    auto* p = new std::filesystem::path(std::filesystem::path(dir) / "input.tovarellebackup");
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(path->parent_path(), ec);
    });
    return p;
  }();
  return *path;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  write_file(backup_path(), input);

  FUZZ_CHECK(tov::check_backup_extension(backup_path().string()).has_value());
  tov::Result<std::string> bytes = tov::read_backup_file(backup_path());
  FUZZ_CHECK_MSG(bytes.has_value(), bytes ? "" : bytes.error().debug());
  FUZZ_CHECK(*bytes == input);

  tov::Result<tov::BackupParts> parts = tov::split_backup(*bytes);
  if (!parts) {
    FUZZ_CHECK(parts.error().kind == tov::AppError::Kind::Msg);
    FUZZ_CHECK(parts.error().text == tov::kInvalidBackupMessage);
    return 0;
  }
  FUZZ_CHECK(!parts->database.empty());
  FUZZ_CHECK(tov::encode_backup(parts->vault, parts->database) == input);

  tov::Result<tov::Vault> vault = tov::vault_from_json(parts->vault);
  if (!vault) FUZZ_CHECK(vault.error().kind == tov::AppError::Kind::Json);
  return 0;
}
