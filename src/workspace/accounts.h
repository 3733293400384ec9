// Workspace directories and account ids.
//
// Every workspace lives in accounts/<account id> under the data directory. Nothing here
// is cached and nothing takes a lock: a workspace is listed as soon as its vault.json
// exists and no longer once that file or its directory is gone.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_error.h"
#include "lib/json.h"

namespace tov {

// 16 lowercase hexadecimal digits from 8 random bytes.
std::string new_account_id();

// 1 to 32 ASCII hexadecimal digits, either case.
bool is_account_id(std::string_view id);

// accounts/<id> under the data directory, the id used exactly as given; "Unknown
// account." for an id of another form. Only the form is checked, not the disk.
Result<std::filesystem::path> account_dir(const std::filesystem::path& data_dir,
                                          std::string_view id);

struct AccountSummary {
  std::string id;  // the directory's name as found on disk
  std::string username;
  std::string organisation;

  bool operator==(const AccountSummary&) const = default;
};

Json to_json(const AccountSummary& account);

// Organisation, then username, each by code point of its full Unicode lowercase form.
bool account_order(const AccountSummary& a, const AccountSummary& b);

// The workspaces: directories under accounts whose names are account ids and that hold a
// vault.json; others are skipped silently. A vault.json that doesn't read still lists its
// workspace, under the names it still holds and its folder's name for an organisation.
// Stable-sorted by account_order, ties in the order the file system lists them. No accounts
// directory gives an empty list; one that can't be listed, or an entry that can't be read, gives
// Io.
Result<std::vector<AccountSummary>> list_accounts(const std::filesystem::path& data_dir);

}  // namespace tov
