// Key derivation and key wrapping: known answers from the standards, a sample vault
// frozen byte for byte, and the ways an unwrap must fail.
#include <argon2.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <regex>
#include <set>

#include "support/address_space_limit.h"
#include "workspace/keys.h"

namespace tov {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view hex) {
  // Dereferences without checking, so it is only for hex text that is known to be valid.
  return *from_hex(hex);
}

std::vector<std::uint8_t> filled(std::size_t n, std::uint8_t first) {
  std::vector<std::uint8_t> out(n);
  // Fills a counting sequence that wraps modulo 256. For example, filled(24, 0x50) gives 0x50 up
  // to 0x67.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(first + i);
  return out;
}

DataKey sample_data_key() {
  DataKey key;
  // The sample key is the bytes 0 to 31 in order, which is the data key the sample vault wraps.
  for (int i = 0; i < 32; ++i) key.data()[i] = static_cast<std::uint8_t>(i);
  return key;
}

// A workspace vault: the data key 00 01 .. 1f under the password "correct horse battery"
// and under the recovery key 0123-4567-89AB-CDEF-FEDC-BA98-7654-3210.
constexpr std::string_view kSamplePassword = "correct horse battery";
constexpr std::string_view kSampleRecoveryKey = "0123-4567-89AB-CDEF-FEDC-BA98-7654-3210";
// vault_to_text must reproduce this text byte for byte, including its two-space indent and member
// order, for the reseal test to pass.
constexpr std::string_view kSampleVault = R"({
  "version": 1,
  "username": "Anna",
  "organisation": "Salon Rita",
  "password": {
    "salt": "101112131415161718191a1b1c1d1e1f",
    "nonce": "505152535455565758595a5b5c5d5e5f6061626364656667",
    "ciphertext": "6fae47da18f17319176e0c86f3ef0f3344725a480269be231ec6ecd92c56029729cb7922d9ba76475209bafee32dd421"
  },
  "recovery": {
    "salt": "303132333435363738393a3b3c3d3e3f",
    "nonce": "707172737475767778797a7b7c7d7e7f8081828384858687",
    "ciphertext": "e1e91632aa66fb00ac49b970d27000a8acaab7cf55bad2df512233aac99e72e8af81ab505c4236bef2821554c840c3bc"
  }
})";

// RFC 9106, section 5.3: the Argon2id test vector, through the reference library that
// serves salts other than 16 bytes.
TEST(Argon2id, MatchesTheRfc9106TestVector) {
  std::vector<std::uint8_t> password(32, 0x01), salt(16, 0x02), secret(8, 0x03), ad(12, 0x04);
  std::array<std::uint8_t, 32> tag{};
  // The reference library's plain hash functions take no secret or associated data, so the context
  // form is needed to feed all four inputs.
  argon2_context ctx{};
  ctx.out = tag.data();
  ctx.outlen = tag.size();
  ctx.pwd = password.data();
  ctx.pwdlen = password.size();
  ctx.salt = salt.data();
  ctx.saltlen = salt.size();
  ctx.secret = secret.data();
  ctx.secretlen = secret.size();
  ctx.ad = ad.data();
  ctx.adlen = ad.size();
  ctx.t_cost = 3;
  // m_cost counts KiB, so this vector runs with 32 KiB, 3 passes and 4 lanes at version 0x13.
  ctx.m_cost = 32;
  ctx.lanes = 4;
  ctx.threads = 4;
  ctx.version = ARGON2_VERSION_13;
  ASSERT_EQ(argon2_ctx(&ctx, Argon2_id), ARGON2_OK);
  EXPECT_EQ(to_hex(tag), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

// libsodium (16-byte salts) and the reference library (every other length) must be the
// same function: derive_key picks between them by salt length alone.
TEST(Argon2id, BothImplementationsAgreeOnTheProgramsParameters) {
  const std::string_view password = "correct horse battery";
  const auto salt = filled(16, 0x10);
  std::array<std::uint8_t, 32> reference{};
  // 3 passes, 65536 KiB (64 MiB) and one lane are the parameters derive_key must match for the
  // outputs to agree.
  ASSERT_EQ(argon2id_hash_raw(3, 65536, 1, password.data(), password.size(), salt.data(),
                              salt.size(), reference.data(), reference.size()),
            ARGON2_OK);
  auto derived = derive_key(password, salt);
  ASSERT_TRUE(derived);
  EXPECT_EQ(to_hex(derived->span()), to_hex(reference));

  const auto salt0 = filled(16, 0x00);
  auto fixed = derive_key("password", salt0);
  ASSERT_TRUE(fixed);
  // A fixed known answer, so any change to derive_key's parameters shows up here.
  EXPECT_EQ(to_hex(fixed->span()),
            "def6fd068289b9a0cf1114f8e978a2c4dab6faef377d895b9c2d59fc93fc5653");
}

TEST(Argon2id, SaltLengths) {
  const auto salt8 = filled(8, 0x40);
  std::array<std::uint8_t, 32> reference{};
  ASSERT_EQ(argon2id_hash_raw(3, 65536, 1, "pw", 2, salt8.data(), salt8.size(), reference.data(),
                              reference.size()),
            ARGON2_OK);
  // An 8-byte salt takes the reference-library path and must still match the direct call.
  auto derived = derive_key("pw", salt8);
  ASSERT_TRUE(derived);
  EXPECT_EQ(to_hex(derived->span()), to_hex(reference));

  // Seven bytes is refused as a message error, so 8 is the shortest salt accepted.
  auto short_salt = derive_key("pw", filled(7, 0x40));
  ASSERT_FALSE(short_salt);
  EXPECT_EQ(short_salt.error().kind, AppError::Kind::Msg);
  EXPECT_EQ(short_salt.error().text, "salt is too short");
}

// The sample vault's ciphertext is the XChaCha20-Poly1305 construction spelled out: the
// HChaCha20 subkey of the first 16 nonce bytes, then the ChaCha20-Poly1305 AEAD of RFC 8439
// with four zero bytes and the last 8 nonce bytes as its nonce.
TEST(KeyWrapping, SampleVaultIsXChaCha20Poly1305OfTheDerivedKey) {
  const auto vault = vault_from_json(kSampleVault);
  ASSERT_TRUE(vault);
  const auto salt = bytes_of(vault->password.salt);
  const auto nonce = bytes_of(vault->password.nonce);
  std::array<std::uint8_t, 32> derived{};
  ASSERT_EQ(argon2id_hash_raw(3, 65536, 1, kSamplePassword.data(), kSamplePassword.size(),
                              salt.data(), salt.size(), derived.data(), derived.size()),
            ARGON2_OK);
  std::array<std::uint8_t, 32> subkey{};
  // HChaCha20 reads only the first 16 of the 24 nonce bytes.
  crypto_core_hchacha20(subkey.data(), nonce.data(), derived.data(), nullptr);
  std::array<std::uint8_t, 12> ietf_nonce{};
  // The last 8 nonce bytes go into positions 4 to 11, and the first four stay zero.
  std::copy(nonce.begin() + 16, nonce.end(), ietf_nonce.begin() + 4);
  const DataKey key = sample_data_key();
  // 48 bytes are the 32 key bytes plus the 16-byte Poly1305 tag. No associated data is used.
  std::array<std::uint8_t, 48> sealed{};
  unsigned long long sealed_len = 0;
  crypto_aead_chacha20poly1305_ietf_encrypt(sealed.data(), &sealed_len, key.data(), key.size(),
                                            nullptr, 0, nullptr, ietf_nonce.data(), subkey.data());
  EXPECT_EQ(to_hex(sealed), vault->password.ciphertext);
}

TEST(KeyWrapping, SampleVaultUnwrapsAndReseals) {
  const auto vault = vault_from_json(kSampleVault);
  ASSERT_TRUE(vault);
  const DataKey expected = sample_data_key();

  auto by_password = unwrap_data_key(vault->password, kSamplePassword);
  // The outer result carries errors, and the inner optional is empty for a wrong secret. Both must
  // hold here.
  ASSERT_TRUE(by_password && *by_password);
  EXPECT_EQ(to_hex((*by_password)->span()), to_hex(expected.span()));

  for (std::string_view typed :
       {kSampleRecoveryKey, std::string_view("0123 4567 89ab cdef fedc ba98 7654 3210"),
        std::string_view("0123456789abcdefFEDCBA9876543210")}) {
    // Dashes, blanks and lower case all normalise to the same secret, and that normalised string
    // is what unlocks the recovery wrap.
    auto by_recovery = unwrap_data_key(vault->recovery, normalise_recovery_key(typed).str());
    ASSERT_TRUE(by_recovery && *by_recovery) << typed;
    EXPECT_EQ(to_hex((*by_recovery)->span()), to_hex(expected.span()));
  }

  // Sealing with the sample's salts and nonces gives the sample file back, byte for byte.
  Vault resealed{1, "Anna", "Salon Rita", {}, {}};
  // s1 and n1 seal the password wrap, and s2 and n2 seal the recovery wrap.
  const auto s1 = filled(16, 0x10), s2 = filled(16, 0x30), n1 = filled(24, 0x50),
             n2 = filled(24, 0x70);
  resealed.password =
      *seal_data_key(kSamplePassword, expected, std::span<const std::uint8_t, 16>(s1),
                     std::span<const std::uint8_t, 24>(n1));
  resealed.recovery =
      *seal_data_key(normalise_recovery_key(kSampleRecoveryKey).str(), expected,
                     std::span<const std::uint8_t, 16>(s2), std::span<const std::uint8_t, 24>(n2));
  EXPECT_EQ(vault_to_text(resealed), kSampleVault);
}

WrappedKey sample_password_key() {
  return vault_from_json(kSampleVault)->password;
}

std::string flip_digit(std::string hex, std::size_t at) {
  // The digit always changes and always stays valid hex, so only authentication can reject the
  // result.
  hex[at] = hex[at] == '0' ? '1' : '0';
  return hex;
}

// A key sealed over `length` plaintext bytes under the sample password and salt.
std::string sealed_of_length(std::size_t length) {
  const WrappedKey key = sample_password_key();
  auto derived = derive_key(kSamplePassword, bytes_of(key.salt));
  const auto nonce = bytes_of(key.nonce);
  // The output has room for the plaintext plus the 16-byte tag. The seal is genuine, so only a
  // length check on the unwrapped key can refuse it.
  std::vector<std::uint8_t> plain(length, 0xAB), sealed(length + 16);
  unsigned long long n = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data(), &n, plain.data(), plain.size(), nullptr,
                                             0, nullptr, nonce.data(), derived->data());
  return to_hex(sealed);
}

struct UnwrapCase {
  const char* name;
  // A function pointer, so each case builds a fresh key. Lambdas without captures convert to it.
  WrappedKey (*key)();
  std::string_view secret;
};

// Every case must come back as an empty optional, not an error. Wrong secrets, malformed hex,
// wrong lengths and tampering all read as "not this secret".
const UnwrapCase kNoneCases[] = {
    {"wrong_password", sample_password_key, "correct horse batterY"},
    {"trailing_space", sample_password_key, "correct horse battery "},
    {"other_case", sample_password_key, "Correct Horse Battery"},
    {"nonce_46_digits",
     [] {
       auto k = sample_password_key();
       // 46 digits are 23 bytes, one short of the 24-byte nonce.
       k.nonce.resize(46);
       return k;
     },
     kSamplePassword},
    {"nonce_50_digits",
     [] {
       auto k = sample_password_key();
       // 50 digits are 25 bytes, one too many.
       k.nonce += "00";
       return k;
     },
     kSamplePassword},
    {"salt_not_hex",
     [] {
       auto k = sample_password_key();
       k.salt[3] = 'g';
       return k;
     },
     kSamplePassword},
    {"salt_odd_digits",
     [] {
       auto k = sample_password_key();
       // 31 digits cannot be split into whole bytes.
       k.salt.pop_back();
       return k;
     },
     kSamplePassword},
    {"salt_7_bytes",
     [] {
       auto k = sample_password_key();
       // 14 digits are 7 bytes, below the 8-byte minimum shown in SaltLengths.
       k.salt.resize(14);
       return k;
     },
     kSamplePassword},
    {"ciphertext_under_32_digits",
     [] {
       auto k = sample_password_key();
       // 15 bytes are shorter than the 16-byte tag alone.
       k.ciphertext.resize(30);
       return k;
     },
     kSamplePassword},
    {"ciphertext_digit_changed",
     [] {
       auto k = sample_password_key();
       // Digit 10 lies in the encrypted key bytes, so the tag check fails.
       k.ciphertext = flip_digit(k.ciphertext, 10);
       return k;
     },
     kSamplePassword},
    {"tag_digit_changed",
     [] {
       auto k = sample_password_key();
       // The ciphertext has 96 digits, and the last 32 of them are the tag, so digit 95 is the
       // tag's final digit.
       k.ciphertext = flip_digit(k.ciphertext, 95);
       return k;
     },
     kSamplePassword},
    {"plaintext_31_bytes",
     [] {
       auto k = sample_password_key();
       k.ciphertext = sealed_of_length(31);
       return k;
     },
     kSamplePassword},
    {"plaintext_33_bytes",
     [] {
       auto k = sample_password_key();
       k.ciphertext = sealed_of_length(33);
       return k;
     },
     kSamplePassword},
};

class UnwrapNone : public testing::TestWithParam<UnwrapCase> {};

TEST_P(UnwrapNone, GivesNone) {
  auto result = unwrap_data_key(GetParam().key(), GetParam().secret);
  // gtest streams this message only on failure, so error() is read only when there is an error.
  ASSERT_TRUE(result) << result.error().debug();
  EXPECT_FALSE(*result);
}

INSTANTIATE_TEST_SUITE_P(KeyWrapping, UnwrapNone, testing::ValuesIn(kNoneCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeyWrapping, HexTextIsReadFromHexDigitsOnly) {
  using Bytes = std::vector<std::uint8_t>;
  // Empty text decodes to no bytes rather than failing.
  EXPECT_EQ(from_hex(""), Bytes{});
  EXPECT_EQ(from_hex("09afAF"), (Bytes{0x09, 0xaf, 0xaf}));
  EXPECT_EQ(from_hex("f0e1"), (Bytes{0xf0, 0xe1}));
  // The characters just outside each range of digits, and letters past f.
  for (std::string_view text :
       {"0/", "0:", "0@", "0G", "0`", "0g", "0z", "0Z", "z0", "0 ", "-1", "0x"})
    EXPECT_EQ(from_hex(text), std::nullopt) << text;
}

TEST(KeyWrapping, UpperCaseHexUnwrapsLikeLowerCase) {
  WrappedKey key = sample_password_key();
  for (std::string* text : {&key.salt, &key.nonce, &key.ciphertext})
    for (char& c : *text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto result = unwrap_data_key(key, kSamplePassword);
  ASSERT_TRUE(result && *result);
  EXPECT_EQ(to_hex((*result)->span()), to_hex(sample_data_key().span()));
}

TEST(KeyWrapping, WrapThenUnwrapWithTheSameSecretOnly) {
  const DataKey key = sample_data_key();
  // Each call draws a new salt and nonce. In hex they are 32, 48 and 96 digits, which is 16, 24
  // and 48 bytes.
  auto wrapped = wrap_data_key("ünïcode pässword", key);
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(wrapped->salt.size(), 32u);
  EXPECT_EQ(wrapped->nonce.size(), 48u);
  EXPECT_EQ(wrapped->ciphertext.size(), 96u);
  auto same = unwrap_data_key(*wrapped, "ünïcode pässword");
  ASSERT_TRUE(same && *same);
  EXPECT_EQ(to_hex((*same)->span()), to_hex(key.span()));
  // Upper-casing non-ASCII letters changes the bytes, and no case folding happens, so unwrapping
  // finds nothing.
  auto other = unwrap_data_key(*wrapped, "ÜNÏCODE PÄSSWORD");
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);
}

TEST(RecoveryKey, Normalises) {
  struct Case {
    // Only ASCII letters and digits are kept, upper-cased. Length is not checked, so 28 characters
    // or none pass through.
    std::string_view typed, normal;
  } cases[] = {
      {"0123-4567-89AB-CDEF-FEDC-BA98-7654-3210", "0123456789ABCDEFFEDCBA9876543210"},
      {"0123-4567-89ab-cdef-fedc-ba98-7654-3210", "0123456789ABCDEFFEDCBA9876543210"},
      {" 0123 4567\t89ab_cdef.fedc/ba98 7654 3210\n", "0123456789ABCDEFFEDCBA9876543210"},
      {"0123-4567-89AB-CDEF-FEDC-BA98-7654", "0123456789ABCDEFFEDCBA987654"},
      {"zz-ä9-Ω", "ZZ9"},
      // Every ASCII letter and digit counts, up to the ends of each range; nothing next to them.
      {"Aa-Zz-09", "AAZZ09"},
      {"@[`{/:", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalise_recovery_key(c.typed).str(), c.normal) << c.typed;
}

TEST(RecoveryKey, FormatsSixteenBytesAsEightGroups) {
  const auto bytes = bytes_of("0123456789abcdeffedcba9876543210");
  // 16 bytes give 32 upper-case digits in 8 dash-joined groups of 4.
  EXPECT_EQ(format_recovery_key(std::span<const std::uint8_t, 16>(bytes)).str(),
            kSampleRecoveryKey);
}

TEST(NewVaultKeys, FreshKeysEachTimeThatUnwrap) {
  auto a = new_vault_keys("Anna", "Salon Rita", "a long password");
  auto b = new_vault_keys("Anna", "Salon Rita", "a long password");
  ASSERT_TRUE(a && b);
  const std::regex form("[0-9A-F]{4}(-[0-9A-F]{4}){7}");
  for (const auto* k : {&*a, &*b}) {
    // 39 is 32 digits plus 7 dashes.
    EXPECT_EQ(k->recovery_key.size(), 39u);
    EXPECT_TRUE(std::regex_match(k->recovery_key.str(), form)) << k->recovery_key.str();
    EXPECT_EQ(k->vault.version, 1u);
    EXPECT_EQ(k->vault.username, "Anna");
    EXPECT_EQ(k->vault.organisation, "Salon Rita");
  }
  EXPECT_NE(to_hex(a->data_key.span()), to_hex(b->data_key.span()));
  EXPECT_NE(a->recovery_key.str(), b->recovery_key.str());
  const std::set<std::string> salts_and_nonces = {a->vault.password.salt,  a->vault.recovery.salt,
                                                  b->vault.password.salt,  b->vault.recovery.salt,
                                                  a->vault.password.nonce, a->vault.recovery.nonce,
                                                  b->vault.password.nonce, b->vault.recovery.nonce};
  // All 8 values differ, so each call and each wrap draws its own salt and nonce.
  EXPECT_EQ(salts_and_nonces.size(), 8u);

  auto by_password = unwrap_data_key(a->vault.password, "a long password");
  auto by_recovery =
      unwrap_data_key(a->vault.recovery, normalise_recovery_key(a->recovery_key.str()).str());
  ASSERT_TRUE(by_password && *by_password && by_recovery && *by_recovery);
  EXPECT_EQ(to_hex((*by_password)->span()), to_hex(a->data_key.span()));
  EXPECT_EQ(to_hex((*by_recovery)->span()), to_hex(a->data_key.span()));
}

TEST(Argon2id, OutOfMemoryIsItsOwnErrorNotAWrongSecret) {
  const auto vault = vault_from_json(kSampleVault);
  ASSERT_TRUE(vault);
  Result<DerivedKey> derived = fail(user_error(""));
  // Both results are overwritten inside the block. These are only starting values.
  Result<std::optional<DataKey>> unwrapped = std::optional<DataKey>{};
  {
    // 16 MiB is below the 65536 KiB each derivation needs. The limit is lifted at the end of the
    // block.
    test::AddressSpaceLimit limit(16 << 20);
    derived = derive_key("pw", filled(16, 0));
    unwrapped = unwrap_data_key(vault->password, kSamplePassword);
  }
  ASSERT_FALSE(derived);
  EXPECT_EQ(derived.error().text, kDerivationMemoryMessage);
  ASSERT_FALSE(unwrapped);
  // Running out of memory is an error, not an empty optional, so it is never taken for a wrong
  // password.
  EXPECT_EQ(unwrapped.error().kind, AppError::Kind::Msg);
  EXPECT_EQ(unwrapped.error().text, kDerivationMemoryMessage);
  // With the memory back the same key unwraps.
  auto again = unwrap_data_key(vault->password, kSamplePassword);
  ASSERT_TRUE(again && *again);
}

}  // namespace
}  // namespace tov
