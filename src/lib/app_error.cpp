/*
 * Turns an AppError into the text the page shows or a debug form, and builds Io errors from system
 * error codes.
 */
#include "lib/app_error.h"

#include <cstring>

namespace tov {

std::string AppError::display() const {
  switch (kind) {
    case Kind::Msg:
      return text;
    case Kind::Db:
      return "Database error: " + text;
    case Kind::Io:
      return "File error: " + text;
    case Kind::Json:
      return "Data error: " + text;
  }
  // Reached only for a kind outside the four enumerators; the text comes back bare.
  return text;
}

std::string AppError::debug() const {
  switch (kind) {
    case Kind::Msg:
      return "Msg(" + text + ")";
    case Kind::Db:
      return "Db(" + text + ")";
    case Kind::Io:
      return "Io(" + text + ")";
    case Kind::Json:
      return "Json(" + text + ")";
  }
  return text;
}

AppError io_error(const std::error_code& ec) {
  // Both the system's message and the numeric code are kept in the text.
  return io_error(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
}

AppError io_error_errno(int err) {
  return io_error(std::error_code(err, std::generic_category()));
}

}  // namespace tov
