// Table `meta`: the workspace's settings and markers, one text value per key.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>

#include "lib/app_error.h"

namespace tov {

// The value stored under `key`; none when the key has no row. A non-text value is Db.
Result<std::optional<std::string>> meta_get(sqlite3* db, std::string_view key);

// Inserts the row or replaces its value.
Status meta_set(sqlite3* db, std::string_view key, std::string_view value);

// True only when `setup_complete` holds exactly "1".
Result<bool> is_setup_complete(sqlite3* db);

// Whether `table` has a column named exactly `column` (case matters). `table` must be
// one of the program's own table names: it is put into the SQL text unchanged.
Result<bool> column_exists(sqlite3* db, std::string_view table, std::string_view column);

}  // namespace tov
