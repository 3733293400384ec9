// The error of every fallible operation: failures are values, never exceptions.
//
// src/lib is the ground the other layers stand on and uses nothing of the program above
// it: only the C++ library, libsodium, ICU and nlohmann JSON. What it promises every layer:
// failures as AppError values; JSON from outside read within one nesting limit; secrets
// that zero themselves; renames that survive a power cut; an error log that is written
// owner-only and never stops the caller.
#pragma once

#include <expected>
#include <string>
#include <system_error>

namespace tov {

struct AppError {
  enum class Kind { Msg, Db, Io, Json };

  Kind kind;
  // For Msg the user's text; otherwise the inner error's text, kept whole.
  std::string text;

  // What the page shows: Msg unchanged, the others behind their prefix.
  std::string display() const;
  // The variant's name and the inner text, e.g. Db("disk I/O error").
  std::string debug() const;
};

template <class T>
using Result = std::expected<T, AppError>;
using Status = std::expected<void, AppError>;

inline AppError user_error(std::string text) {
  return {AppError::Kind::Msg, std::move(text)};
}
inline AppError db_error(std::string text) {
  return {AppError::Kind::Db, std::move(text)};
}
inline AppError io_error(std::string text) {
  return {AppError::Kind::Io, std::move(text)};
}
inline AppError json_error(std::string text) {
  return {AppError::Kind::Json, std::move(text)};
}
AppError io_error(const std::error_code& ec);
// An Io error from errno, in the system's words.
AppError io_error_errno(int err);

inline std::unexpected<AppError> fail(AppError e) {
  return std::unexpected(std::move(e));
}

inline constexpr const char* kLockedMessage = "The app is locked. Log in again.";

}  // namespace tov

// Unwraps a Result inside a function that itself returns a Result: yields the value,
// or returns the error to the caller. (A GNU statement expression; g++ and clang.)
#define TRY(...)                                                                      \
  ({                                                                                  \
    auto&& tov_try_result_ = (__VA_ARGS__);                                           \
    if (!tov_try_result_) return std::unexpected(std::move(tov_try_result_).error()); \
    *std::move(tov_try_result_);                                                      \
  })
