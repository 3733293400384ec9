/*
 * Turns vault files into Vault values and back, and reads, checks and writes them on disk. Reading
 * checks the path with stat, reads the whole file and parses it strictly against kVaultRecord.
 * vault_from_value then accepts either the object form or the five-element array form. load_vault
 * turns a missing file into "Unknown account." and damage into kVaultDamagedMessage, logging the
 * reader's reason. write_vault writes the fixed-layout text to a temporary sibling and renames it
 * onto the target. Writers serialise on the one process-wide vault_lock.
 */
#include "workspace/vault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "lib/args.h"
#include "lib/error_log.h"
#include "lib/files.h"
#include "lib/json.h"

namespace tov {
namespace fs = std::filesystem;
namespace {

// ---- reading -------------------------------------------------------------------------

bool is_regular_file_at(const fs::path& path) {
  // stat follows symbolic links. A path with no metadata counts as not a regular file.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

AppError type_error(const Json& value, std::string_view expected) {
  return json_error(describe_mismatch(value, expected));
}

// A four-element array read as a vault gives "invalid length 4, expected struct Vault with 5
// elements".
AppError length_error(std::size_t length, std::string_view record, std::size_t members) {
  return json_error("invalid length " + std::to_string(length) + ", expected " +
                    std::string(record) + " with " + std::to_string(members) + " elements");
}

Result<std::string> read_string(const Json& value) {
  if (!value.is_string()) return fail(type_error(value, "a string"));
  return value.get<std::string>();
}

Result<std::uint32_t> read_u32(const Json& value) {
  // Refused as a "u32" mismatch: anything json_to_i64 gives no value for, a negative number, and
  // anything above 4294967295.
  auto n = json_to_i64(value);
  if (!n || *n < 0 || *n > std::numeric_limits<std::uint32_t>::max())
    return fail(type_error(value, "u32"));
  return static_cast<std::uint32_t>(*n);
}

// A member of a record in object form; missing members are reported by the caller.
const Json* member(const Json& object, std::string_view name) {
  // The pointer goes into `object` and is only valid while that Json lives.
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

AppError missing_field(std::string_view name) {
  return json_error("missing field `" + std::string(name) + "`");
}

Result<WrappedKey> wrapped_key_from_json(const Json& value) {
  constexpr std::string_view kRecord = "struct WrappedKey";
  static constexpr const char* kMembers[] = {"salt", "nonce", "ciphertext"};
  const Json* parts[3] = {};
  if (value.is_object()) {
    // Missing members are reported in declaration order, so an empty object fails on `salt`.
    for (int i = 0; i < 3; ++i) {
      parts[i] = member(value, kMembers[i]);
      if (!parts[i]) return fail(missing_field(kMembers[i]));
    }
  } else if (value.is_array()) {
    // The array form takes the three texts by position: salt, nonce, ciphertext.
    if (value.size() != 3) return fail(length_error(value.size(), kRecord, 3));
    for (int i = 0; i < 3; ++i) parts[i] = &value[i];
  } else {
    return fail(type_error(value, kRecord));
  }
  WrappedKey key;
  // TRY returns the first failure, so a non-string salt is reported before the nonce is looked at.
  key.salt = TRY(read_string(*parts[0]));
  key.nonce = TRY(read_string(*parts[1]));
  key.ciphertext = TRY(read_string(*parts[2]));
  return key;
}

Result<Vault> vault_from_value(const Json& value) {
  constexpr std::string_view kRecord = "struct Vault";
  // In object form `organisation` may stay null; the Vault default of an empty string is then
  // kept.
  const Json *version, *username, *organisation, *password, *recovery;
  if (value.is_object()) {
    version = member(value, "version");
    username = member(value, "username");
    organisation = member(value, "organisation");
    password = member(value, "password");
    recovery = member(value, "recovery");
    // The four required members are checked in this order, so `{}` reports `version` as missing.
    if (!version) return fail(missing_field("version"));
    if (!username) return fail(missing_field("username"));
    if (!password) return fail(missing_field("password"));
    if (!recovery) return fail(missing_field("recovery"));
  } else if (value.is_array()) {
    // Every member after `username` has to be there: `organisation` could default only
    // if `password` and `recovery`, which follow it, were absent too.
    if (value.size() != 5) return fail(length_error(value.size(), kRecord, 5));
    version = &value[0];
    username = &value[1];
    organisation = &value[2];
    password = &value[3];
    recovery = &value[4];
  } else {
    return fail(type_error(value, kRecord));
  }
  Vault vault;
  // The version is only range-checked, never compared with 1. The member values are read in order,
  // so the first bad one is the error returned.
  vault.version = TRY(read_u32(*version));
  vault.username = TRY(read_string(*username));
  if (organisation) vault.organisation = TRY(read_string(*organisation));
  vault.password = TRY(wrapped_key_from_json(*password));
  vault.recovery = TRY(wrapped_key_from_json(*recovery));
  return vault;
}

// ---- writing -------------------------------------------------------------------------

std::string json_string(std::string_view text) {
  // append_json_string does the escaping and adds the quotation marks.
  std::string out;
  append_json_string(out, text);
  return out;
}

void append_wrapped_key(std::string& out, std::string_view name, const WrappedKey& key) {
  // Writes the key's five lines without a trailing comma or line feed; vault_to_text adds ",\n" or
  // "\n" after it.
  out += "  " + json_string(name) + ": {\n";
  out += "    \"salt\": " + json_string(key.salt) + ",\n";
  out += "    \"nonce\": " + json_string(key.nonce) + ",\n";
  out += "    \"ciphertext\": " + json_string(key.ciphertext) + "\n";
  out += "  }";
}

// Describes the vault's shape to parse_json_strict. By name, password and recovery are WrappedKey
// records. By position, indexes 3 and 4 are WrappedKey records and the first three are plain
// values.
constexpr JsonRecord::Member kWrappedKeyMembers[] = {{"salt"}, {"nonce"}, {"ciphertext"}};
constexpr JsonRecord kWrappedKeyRecord{.members = kWrappedKeyMembers};
constexpr JsonRecord::Member kVaultMembers[] = {{"version"},
                                                {"username"},
                                                {"organisation"},
                                                {"password", &kWrappedKeyRecord},
                                                {"recovery", &kWrappedKeyRecord}};
constexpr const JsonRecord* kVaultPositions[] = {nullptr, nullptr, nullptr, &kWrappedKeyRecord,
                                                 &kWrappedKeyRecord};
constexpr JsonRecord kVaultRecord{.members = kVaultMembers, .positions = kVaultPositions};

}  // namespace

Result<Vault> vault_from_json(std::string_view text) {
  // The reader accepts only JSON white space around the value; a byte-order mark is not
  // white space.
  if (text.starts_with("\xEF\xBB\xBF")) return fail(json_error("invalid JSON"));
  // The strict parse checks the JSON against the shape; vault_from_value then converts and
  // type-checks the members.
  const Json value = TRY(parse_json_strict(text, kVaultRecord));
  return vault_from_value(value);
}

std::string vault_to_text(const Vault& vault) {
  std::string out = "{\n";
  out += "  \"version\": " + std::to_string(vault.version) + ",\n";
  out += "  \"username\": " + json_string(vault.username) + ",\n";
  out += "  \"organisation\": " + json_string(vault.organisation) + ",\n";
  append_wrapped_key(out, "password", vault.password);
  out += ",\n";
  append_wrapped_key(out, "recovery", vault.recovery);
  out += "\n}";
  return out;
}

Result<std::optional<Vault>> read_vault_file(const fs::path& path) {
  struct stat st {};
  // Every stat failure, a missing file or a denied access alike, answers "no vault" rather than an
  // error.
  if (::stat(path.c_str(), &st) != 0) return std::optional<Vault>{};
  // A FIFO would hold its reader for good, a device could be read without end.
  if (!S_ISREG(st.st_mode)) return fail(io_error_errno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  const std::string text = TRY(read_whole_file(path));
  return std::optional<Vault>(TRY(vault_from_json(text)));
}

Result<Vault> load_vault(const fs::path& workspace_dir) {
  Result<std::optional<Vault>> vault = read_vault_file(workspace_dir / kVaultFile);
  if (!vault) {
    // A reader's text ("missing field `username`") tells the user nothing to do; the log
    // keeps it for whoever looks into the damage.
    const AppError& e = vault.error();
    // A Json error always counts as damage. An Io error counts only when the path is no longer a
    // regular file, for example a folder named vault.json. A read error on a real file passes
    // through unchanged.
    const bool damaged =
        e.kind == AppError::Kind::Json ||
        (e.kind == AppError::Kind::Io && !is_regular_file_at(workspace_dir / kVaultFile));
    if (!damaged) return fail(e);
    // The log names the workspace by its folder name and keeps the reader's full text.
    append_error_entry("backend", "The vault file of workspace " +
                                      workspace_dir.filename().string() +
                                      " can't be read: " + e.display());
    return fail(user_error(kVaultDamagedMessage));
  }
  // An empty optional means stat found nothing at the path.
  if (!*vault) return fail(user_error(kUnknownAccountMessage));
  return std::move(**vault);
}

fs::path vault_temp_path(const fs::path& target) {
  fs::path tmp = target;
  // The last extension is replaced: vault.json gives vault + .json.tmp = vault.json.tmp, and
  // vault.next.json gives vault.next.json.tmp.
  tmp.replace_extension("json.tmp");
  return tmp;
}

Status write_vault(const fs::path& target, const Vault& vault) {
  const fs::path tmp = vault_temp_path(target);
  // If writing the temporary file fails, TRY returns before the rename, so the target keeps its
  // old content.
  TRY(write_file_synced(tmp, vault_to_text(vault)));
  return rename_file(tmp, target);
}

std::mutex& vault_lock() {
  // Never destroyed: a worker may still hold it while the process ends.
  static std::mutex* lock = new std::mutex;
  return *lock;
}

}  // namespace tov
