// The vault file (vault.json, and vault.next.json during a re-key): the workspace's
// username and organisation and its data key, wrapped once under the password and once
// under the recovery key. The data key itself is never stored.
//
// What survives a crash: a vault file is never edited in place. `write_vault` writes a
// temporary sibling (vault.json.tmp, vault.next.json.tmp), forces it to the device,
// renames it onto the target and forces the directory, so the target is at every moment
// either the old file whole or the new one whole, and once `write_vault` has returned the
// new one survives a power loss. A temporary file left behind by a failed write is
// harmless: the next write of the same vault truncates it.
//
// Writers of a workspace's vault files hold `vault_lock()` (below); readers take no lock,
// since a rename replaces a file whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app_error.h"
#include "lib/files.h"  // rename_file, which write_vault ends with

namespace tov {

inline constexpr const char* kUnknownAccountMessage = "Unknown account.";
// vault.json is there but doesn't read as a vault: without it no secret opens the database.
inline constexpr const char* kVaultDamagedMessage =
    "This workspace's key file (vault.json) is damaged, so the workspace can't be unlocked, "
    "not even with the recovery key. Create a new workspace and restore your latest backup "
    "into it.";

// The data key wrapped under one secret; lowercase hexadecimal as written. The texts
// are kept exactly as read: their form is checked only when a key is unwrapped.
struct WrappedKey {
  std::string salt;        // 16 bytes
  std::string nonce;       // 24 bytes
  std::string ciphertext;  // 32 encrypted key bytes, then the 16-byte tag

  bool operator==(const WrappedKey&) const = default;
};

struct Vault {
  std::uint32_t version = 1;  // always written as 1; never compared on reading
  std::string username;       // trimmed when the workspace was made
  std::string organisation;   // may be empty
  WrappedKey password;
  WrappedKey recovery;  // under the normalised recovery key

  bool operator==(const Vault&) const = default;
};

// Parses vault file bytes: an object (members in any order, unknown members ignored, a
// member named twice refused, `organisation` defaulting to empty) or an array of the five
// members in order. Json errors name the record ("struct Vault", "struct WrappedKey").
Result<Vault> vault_from_json(std::string_view text);

// The file text: pretty JSON with two-space indentation, 15 lines, no final line feed;
// only the quotation mark, the backslash and control characters are escaped.
std::string vault_to_text(const Vault& vault);

// None when the path has no metadata (missing, access denied); Io when the file can't be
// read (a folder or anything else that is not a regular file included); Json when it
// doesn't parse.
Result<std::optional<Vault>> read_vault_file(const std::filesystem::path& path);

// The workspace's vault.json; "Unknown account." when there is none, kVaultDamagedMessage
// when what stands there isn't a file or doesn't read as a vault (the reason goes to the
// error log). Other file errors pass through.
Result<Vault> load_vault(const std::filesystem::path& workspace_dir);

// Writes `vault` to `target` durably through its json.tmp sibling (see the top of this
// file). The caller holds vault_lock(). On error the target is untouched; the temporary
// file may stay.
Status write_vault(const std::filesystem::path& target, const Vault& vault);

// The temporary sibling that write_vault writes first: vault.json -> vault.json.tmp.
std::filesystem::path vault_temp_path(const std::filesystem::path& target);

// The file names inside a workspace directory.
inline constexpr const char* kVaultFile = "vault.json";
inline constexpr const char* kPendingVaultFile = "vault.next.json";
// Where an earlier version of the restore staged the backup's vault. One cut off after its
// database went in left the only vault that opens it here.
inline constexpr const char* kOldStagedVaultFile = "vault.json.restore-tmp";

// One process-wide lock that serialises every writer of a workspace's vault files:
// creation, adopting or removing the pending vault at sign-in, re-key, organisation
// change, restore and deletion. Lock order: the vault lock, then the session mutex, then
// the log lock; never take it while holding the session mutex. Hold it for file work, not
// for key derivations (the one exception is the rare adoption of a pending vault at
// sign-in).
std::mutex& vault_lock();

}  // namespace tov
