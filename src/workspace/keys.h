// Key derivation and key wrapping.
//
// A workspace's database key (the data key, 32 random bytes) is stored only wrapped:
// XChaCha20-Poly1305 under a key derived with Argon2id from a secret, once for the
// password and once for the recovery key. The secret of the password is its UTF-8 bytes
// exactly as typed; the secret of a recovery key is its normal form (32 upper-case
// hexadecimal digits as ASCII), never the 16 random bytes behind it.
//
// Every derived key, data key, decrypted buffer and secret text here is zeroed before its
// memory is released, on every path. None of these functions takes a lock; call them
// outside the session mutex and the vault lock, since one derivation costs 64 MiB and
// three passes over it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_error.h"
#include "lib/secret.h"
#include "workspace/vault.h"

namespace tov {

using DerivedKey = SecretBytes<32>;

inline constexpr std::size_t kSaltBytes = 16;
inline constexpr std::size_t kNonceBytes = 24;
inline constexpr std::size_t kTagBytes = 16;

// The derivation could not get its 64 MiB. Not "Wrong username or password.": the
// password may well be right.
inline constexpr const char* kDerivationMemoryMessage =
    "Not enough memory to derive the key. Close other programs and try again.";

// Argon2id (RFC 9106), version 0x13, 65536 KiB, 3 passes, 1 lane, 32-byte tag, no secret
// key or associated data. Msg "password is too long", "salt is too short" (under 8 bytes),
// "salt is too long", or kDerivationMemoryMessage.
Result<DerivedKey> derive_key(std::string_view secret, std::span<const std::uint8_t> salt);

// Wraps `data_key` under `secret` with a fresh 16-byte salt and then a fresh 24-byte nonce.
Result<WrappedKey> wrap_data_key(std::string_view secret, const DataKey& data_key);

// The same with a given salt and nonce: what wrap_data_key does after drawing them.
Result<WrappedKey> seal_data_key(std::string_view secret, const DataKey& data_key,
                                 std::span<const std::uint8_t, kSaltBytes> salt,
                                 std::span<const std::uint8_t, kNonceBytes> nonce);

// The data key, or none for every reason it can't be had: texts that aren't hexadecimal
// (either case), a nonce that isn't 24 bytes, a salt the derivation refuses, a ciphertext
// too short for its tag, a tag that doesn't match (the wrong secret), a plaintext that
// isn't 32 bytes. Callers turn none into their own message. The one error is
// kDerivationMemoryMessage: the check could not be made at all.
//
// Bad hexadecimal and a wrong-sized nonce are refused before any derivation; every other
// outcome costs one full derivation, so a wrong username can take as long as a wrong
// password.
Result<std::optional<DataKey>> unwrap_data_key(const WrappedKey& wrapped, std::string_view secret);

// Whether `wrapped` can hold a key at all: hexadecimal texts, a salt the derivation takes,
// a 24-byte nonce and a 48-byte ciphertext. One that can't is damaged, whatever secret is
// tried on it.
bool wrapped_key_well_formed(const WrappedKey& wrapped);

// A vault that is whole but for its password entry: the recovery key still opens it.
inline constexpr const char* kPasswordEntryDamagedMessage =
    "This workspace's key file (vault.json) is damaged where it keeps the password. Use "
    "\"Forgot your password?\" with your recovery key to open the workspace, or restore your "
    "latest backup into a new workspace.";
// The same for the recovery entry: the password still opens it.
inline constexpr const char* kRecoveryEntryDamagedMessage =
    "This workspace's key file (vault.json) is damaged where it keeps the recovery key, so the "
    "recovery key can't open the workspace. Sign in with your password, or restore your latest "
    "backup into a new workspace.";

struct NewVaultKeys {
  Vault vault;
  DataKey data_key;           // the caller hands it on (to open_workspace or a re-key)
  SecretString recovery_key;  // "XXXX-XXXX-...", shown once and stored nowhere
};

// A fresh data key (32 bytes, drawn first), a fresh recovery key (16 bytes) and the vault
// that wraps the data key under `password` and under the recovery key.
Result<NewVaultKeys> new_vault_keys(std::string username, std::string organisation,
                                    std::string_view password);

// A recovery key as typed: ASCII letters and digits kept and upper-cased, everything else
// dropped. No length or alphabet check: a wrong text simply fails to unwrap.
SecretString normalise_recovery_key(std::string_view text);

// 16 bytes as 8 groups of 4 upper-case hexadecimal digits joined by "-".
SecretString format_recovery_key(std::span<const std::uint8_t, 16> bytes);

// Lowercase hexadecimal, and its reader (either case; none for odd lengths or other
// characters).
std::string to_hex(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text);

}  // namespace tov
