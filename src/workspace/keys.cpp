/*
 * Wraps and unwraps the workspace's data key and builds the keys of a new vault. Argon2id
 * derivation goes through libsodium for 16-byte salts and through the reference argon2 library for
 * any other length, with the same passes and memory either way. seal_data_key derives a key and
 * encrypts the data key with XChaCha20-Poly1305. unwrap_data_key reverses that and reports every
 * failure as none except a lack of memory. derive_into returns a message pointer rather than a
 * Result, so unwrap_data_key can tell the memory failure by comparing pointers. new_vault_keys
 * draws the random bytes and wraps the data key twice, once under the password and once under the
 * recovery key.
 */
#include "workspace/keys.h"

#include <argon2.h>
#include <sodium.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace tov {
namespace {

// Both derivation branches use kPasses and kMemoryKiB, so a 16-byte salt and a salt of any other
// length cost the same work; kLanes reaches only the reference call.
constexpr std::uint32_t kPasses = 3;
constexpr std::uint32_t kMemoryKiB = 65536;
constexpr std::uint32_t kLanes = 1;
// Salts shorter than this are refused before either library is called; wrapped_key_well_formed
// uses the same floor.
constexpr std::size_t kMinSaltBytes = 8;

// Decrypted key bytes: zeroed before the memory goes back.
struct WipedBuffer {
  std::vector<std::uint8_t> bytes;
  explicit WipedBuffer(std::size_t n) : bytes(n) {}
  // The vector is never resized after construction, so size() covers every byte the plaintext was
  // written into.
  ~WipedBuffer() { sodium_memzero(bytes.data(), bytes.size()); }
};

void random_fill(std::span<std::uint8_t> out) {
  randombytes_buf(out.data(), out.size());
}

// Returns -1 for anything that isn't a hexadecimal digit, so from_hex rejects a pair with one sign
// test.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // High nibble first: the byte 0xA5 becomes "a5".
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text) {
  // An odd length is refused; an empty text gives an empty vector, not none.
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = hex_digit(text[2 * i]);
    const int lo = hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "a5" gives 10 << 4 | 5 = 165.
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

namespace {

// The derivation, with its failure as the user's text; kDerivationMemoryMessage is the one
// failure that says nothing about the secret.
const char* derive_into(std::string_view secret, std::span<const std::uint8_t> salt,
                        DerivedKey& key) {
  // Both libraries take 32-bit lengths, so longer inputs are refused here rather than truncated.
  if (secret.size() > std::numeric_limits<std::uint32_t>::max()) return "password is too long";
  if (salt.size() < kMinSaltBytes) return "salt is too short";
  if (salt.size() > std::numeric_limits<std::uint32_t>::max()) return "salt is too long";

  int rc;
  // crypto_pwhash_SALTBYTES is 16, so every salt drawn by wrap_data_key takes this branch.
  if (salt.size() == crypto_pwhash_SALTBYTES) {
    // libsodium's Argon2id is version 0x13 with one lane: exactly these parameters, with
    // its optimised fill. It takes only 16-byte salts.
    rc = crypto_pwhash(key.data(), key.size(), secret.data(), secret.size(), salt.data(), kPasses,
                       std::size_t{kMemoryKiB} * 1024, crypto_pwhash_ALG_ARGON2ID13);
  } else {
    // Salts of other lengths can only come from a vault we didn't write; the reference
    // implementation takes them.
    rc = argon2id_hash_raw(kPasses, kMemoryKiB, kLanes, secret.data(), secret.size(), salt.data(),
                           salt.size(), key.data(), key.size());
  }
  // A null pointer means success; every caller tests the pointer, not a code.
  if (rc == 0) return nullptr;
  // Zeroes whatever the failed call may have written into the output.
  key.wipe();
  // The input was checked above, so what is left is the 64 MiB it could not get.
  return kDerivationMemoryMessage;
}

}  // namespace

Result<DerivedKey> derive_key(std::string_view secret, std::span<const std::uint8_t> salt) {
  DerivedKey key;
  if (const char* failure = derive_into(secret, salt, key)) return fail(user_error(failure));
  return key;
}

Result<WrappedKey> seal_data_key(std::string_view secret, const DataKey& data_key,
                                 std::span<const std::uint8_t, kSaltBytes> salt,
                                 std::span<const std::uint8_t, kNonceBytes> nonce) {
  const DerivedKey derived = TRY(derive_key(secret, salt));
  // 32 key bytes followed by the 16-byte tag: 48 bytes.
  std::array<std::uint8_t, DataKey::size() + kTagBytes> sealed{};
  unsigned long long sealed_len = 0;
  // There is no associated data; the derived key is the AEAD key and the nonce is the 24 bytes
  // given.
  const int rc = crypto_aead_xchacha20poly1305_ietf_encrypt(
      sealed.data(), &sealed_len, data_key.data(), data_key.size(), nullptr, 0, nullptr,
      nonce.data(), derived.data());
  if (rc != 0 || sealed_len != sealed.size())
    return fail(user_error("Couldn't encrypt the data key."));
  // Stored as lowercase hex: 32 characters of salt, 48 of nonce and 96 of ciphertext.
  return WrappedKey{to_hex(salt), to_hex(nonce), to_hex(sealed)};
}

Result<WrappedKey> wrap_data_key(std::string_view secret, const DataKey& data_key) {
  std::array<std::uint8_t, kSaltBytes> salt{};
  std::array<std::uint8_t, kNonceBytes> nonce{};
  // The salt is drawn before the nonce.
  random_fill(salt);
  random_fill(nonce);
  return seal_data_key(secret, data_key, salt, nonce);
}

Result<std::optional<DataKey>> unwrap_data_key(const WrappedKey& wrapped, std::string_view secret) {
  using None = std::optional<DataKey>;
  const auto salt = from_hex(wrapped.salt);
  if (!salt) return None{};
  const auto nonce = from_hex(wrapped.nonce);
  if (!nonce) return None{};
  const auto sealed = from_hex(wrapped.ciphertext);
  if (!sealed) return None{};
  // Only hex and the nonce size are checked before the derivation, so a malformed entry is refused
  // without paying for one.
  if (nonce->size() != kNonceBytes) return None{};

  DerivedKey derived;
  if (const char* failure = derive_into(secret, *salt, derived)) {
    // Pointer identity singles out the memory failure; a salt or password the derivation refuses
    // becomes none, like a wrong secret.
    if (failure == kDerivationMemoryMessage) return fail(user_error(failure));
    return None{};
  }
  // Checked only after the derivation, so a ciphertext too short for its tag takes as long to
  // refuse as a wrong password.
  if (sealed->size() < kTagBytes) return None{};

  // The plaintext is the data key itself, hence the wiping buffer; a 48-byte ciphertext gives 32
  // bytes.
  WipedBuffer plain(sealed->size() - kTagBytes);
  unsigned long long plain_len = 0;
  const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(plain.bytes.data(), &plain_len, nullptr,
                                                            sealed->data(), sealed->size(), nullptr,
                                                            0, nonce->data(), derived.data());
  // A wrong secret fails the tag check, so rc is non-zero; a plaintext of any length other than 32
  // is refused as well.
  if (rc != 0 || plain_len != DataKey::size()) return None{};

  DataKey key;
  std::copy_n(plain.bytes.data(), DataKey::size(), key.data());
  return None{std::move(key)};
}

bool wrapped_key_well_formed(const WrappedKey& wrapped) {
  const auto salt = from_hex(wrapped.salt);
  const auto nonce = from_hex(wrapped.nonce);
  const auto sealed = from_hex(wrapped.ciphertext);
  return salt && salt->size() >= kMinSaltBytes && nonce && nonce->size() == kNonceBytes && sealed &&
         sealed->size() == DataKey::size() + kTagBytes;
}

// 16 bytes give 32 digits and 7 dashes, 39 characters in all.
SecretString format_recovery_key(std::span<const std::uint8_t, 16> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  SecretString text;
  std::string& out = text.mut();
  out.reserve(39);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A dash goes before every even byte index after 0, so each group of 4 digits is 2 bytes: 0x0A
    // 0x1B 0x2C gives "0A1B-2C".
    if (i > 0 && i % 2 == 0) out += '-';
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

SecretString normalise_recovery_key(std::string_view text) {
  SecretString normal;
  std::string& out = normal.mut();
  out.reserve(text.size());  // never grows past this, so no copy is left behind
  for (char c : text) {
    // Each byte of a multi-byte UTF-8 character is 0x80 or above, so it is dropped, like spaces
    // and dashes: "ab-cd 12" gives "ABCD12".
    if (c >= 'a' && c <= 'z')
      out += static_cast<char>(c - 'a' + 'A');
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      out += c;
  }
  return normal;
}

Result<NewVaultKeys> new_vault_keys(std::string username, std::string organisation,
                                    std::string_view password) {
  NewVaultKeys keys;
  // The data key is drawn first, then the recovery bytes.
  random_fill({keys.data_key.data(), keys.data_key.size()});
  SecretBytes<16> recovery_bytes;
  random_fill({recovery_bytes.data(), recovery_bytes.size()});
  keys.recovery_key = format_recovery_key(recovery_bytes.span());

  keys.vault.version = 1;
  keys.vault.username = std::move(username);
  keys.vault.organisation = std::move(organisation);
  keys.vault.password = TRY(wrap_data_key(password, keys.data_key));
  // The recovery entry is wrapped under the normal form, not the dashed text shown, so a key typed
  // in any case or grouping unwraps once it is normalised the same way: "0A1B-2C3D-..." is wrapped
  // as "0A1B2C3D...".
  const SecretString normal = normalise_recovery_key(keys.recovery_key.str());
  // The second wrap draws its own salt and nonce and costs a second full derivation.
  keys.vault.recovery = TRY(wrap_data_key(normal.str(), keys.data_key));
  return keys;
}

}  // namespace tov
