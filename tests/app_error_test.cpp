/*
 * Checks that each error kind's display text is its message behind a kind-specific prefix, with
 * user errors shown bare and database, file and data errors prefixed.
 */
#include "lib/app_error.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

TEST(AppError, DisplayTextsCarryTheirPrefixes) {
  struct Case {
    AppError error;
    const char* display;
  } cases[] = {
      {user_error("That client no longer exists."), "That client no longer exists."},
      {db_error("disk I/O error"), "Database error: disk I/O error"},
      {io_error("No such file or directory"), "File error: No such file or directory"},
      {json_error("expected value"), "Data error: expected value"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.display(), c.display);
}

}  // namespace
}  // namespace tov
