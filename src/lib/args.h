// Reading a command's arguments by key and kind.
//
// Each reader looks its key up in the arguments object; members no reader names are
// ignored. A missing key, a null where the kind refuses null, or a value of another
// kind is an argument error:
//   invalid args `<key>` for command `<command>`: <reason>
// The reason never quotes a string value: passwords pass through these readers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_error.h"
#include "lib/json.h"

namespace tov {

class Args {
 public:
  Args(std::string_view command, Json& object) : command_(command), object_(object) {}

  std::string_view command() const { return command_; }

  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> opt_text(std::string_view key) const;
  Result<std::int64_t> i64(std::string_view key) const;
  Result<std::optional<std::int64_t>> opt_i64(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  // Absent or null reads as false.
  Result<bool> opt_bool(std::string_view key) const;
  Result<std::uint32_t> u32(std::string_view key) const;
  Result<std::vector<std::int64_t>> ids(std::string_view key) const;
  // A JSON object, handed on unread.
  Result<const Json*> object(std::string_view key) const;
  // Any present, non-null value (for the record readers of later areas): absent is the
  // missing-key error, null a mismatch against `expected`.
  Result<const Json*> value(std::string_view key, std::string_view expected) const;

  // The argument error for `key` with `reason`.
  AppError invalid(std::string_view key, std::string_view reason) const;

  // Best-effort erasure of a secret's copy inside the arguments (passwords).
  void scrub(std::string_view key) const;

 private:
  const Json* find(std::string_view key) const;
  AppError missing(std::string_view key) const;
  AppError mismatch(std::string_view key, const Json& value, std::string_view expected) const;

  std::string_view command_;
  Json& object_;
};

// The JSON reader's description of an integer that doesn't fit `expected`; shared with
// the record readers so every area words it the same way.
std::string describe_mismatch(const Json& value, std::string_view expected);
// Reads a signed 64-bit integer written as an integer (no fraction, no exponent).
std::optional<std::int64_t> json_to_i64(const Json& value);

}  // namespace tov
