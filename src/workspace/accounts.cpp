#include "workspace/accounts.h"

#include <dirent.h>
#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <tuple>

#include "lib/files.h"
#include "lib/lowercase.h"
#include "workspace/vault.h"

namespace tov {
namespace fs = std::filesystem;

std::string new_account_id() {
  std::array<unsigned char, 8> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::array<char, 17> hex{};
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  return std::string(hex.data(), 16);
}

bool is_account_id(std::string_view id) {
  if (id.empty() || id.size() > 32) return false;
  return std::ranges::all_of(id, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

Result<fs::path> account_dir(const fs::path& data_dir, std::string_view id) {
  if (!is_account_id(id)) return fail(user_error(kUnknownAccountMessage));
  return data_dir / "accounts" / std::string(id);
}

Json to_json(const AccountSummary& account) {
  Json out = Json::object();
  out["id"] = account.id;
  out["username"] = account.username;
  out["organisation"] = account.organisation;
  return out;
}

bool account_order(const AccountSummary& a, const AccountSummary& b) {
  // UTF-8 compares byte by byte in code point order.
  const std::string org_a = unicode_lowercase(a.organisation);
  const std::string org_b = unicode_lowercase(b.organisation);
  if (org_a != org_b) return org_a < org_b;
  return unicode_lowercase(a.username) < unicode_lowercase(b.username);
}

namespace {

// A workspace whose vault.json stands there but doesn't read: the names it still holds
// where they read, and its folder's name for an organisation it doesn't give.
AccountSummary damaged_account(const std::string& name, const fs::path& vault_path) {
  std::string text;
  struct stat st {};
  constexpr off_t kLargestVault = 1 << 20;  // a vault is a few hundred bytes
  if (::stat(vault_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kLargestVault)
    text = read_whole_file(vault_path).value_or("");
  auto text_member = [&](std::string_view member) -> std::string {
    const std::optional<std::string> raw = read_member_text(text, member);
    if (!raw) return "";
    Result<Json> value = parse_json(*raw);
    return value && value->is_string() ? value->get<std::string>() : "";
  };
  AccountSummary account{name, text_member("username"), text_member("organisation")};
  if (account.organisation.empty()) account.organisation = name;
  return account;
}

}  // namespace

Result<std::vector<AccountSummary>> list_accounts(const fs::path& data_dir) {
  const fs::path accounts = data_dir / "accounts";
  struct stat st {};
  if (::stat(accounts.c_str(), &st) != 0) return std::vector<AccountSummary>{};

  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(accounts.c_str()), ::closedir);
  if (!dir) return fail(io_error_errno(errno));

  std::vector<AccountSummary> found;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) return fail(io_error_errno(errno));
      break;
    }
    const std::string name = entry->d_name;
    if (!is_account_id(name)) continue;
    const fs::path path = accounts / name;
    struct stat entry_st {};
    if (::stat(path.c_str(), &entry_st) != 0 || !S_ISDIR(entry_st.st_mode)) continue;
    auto vault = read_vault_file(path / kVaultFile);
    if (vault && !*vault) continue;
    if (!vault) {
      // Its vault is there but damaged: the workspace stays listed, so that signing in to
      // it says what happened, instead of the window offering to make a new one.
      found.push_back(damaged_account(name, path / kVaultFile));
      continue;
    }
    found.push_back({name, std::move((*vault)->username), std::move((*vault)->organisation)});
  }
  // Each key is lowercased once, not once per comparison.
  struct Keyed {
    std::string organisation, username;
    AccountSummary account;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(found.size());
  for (auto& a : found)
    keyed.push_back(
        {unicode_lowercase(a.organisation), unicode_lowercase(a.username), std::move(a)});
  std::ranges::stable_sort(keyed, [](const Keyed& a, const Keyed& b) {
    return std::tie(a.organisation, a.username) < std::tie(b.organisation, b.username);
  });
  found.clear();
  for (auto& k : keyed) found.push_back(std::move(k.account));
  return found;
}

}  // namespace tov
