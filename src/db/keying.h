// Giving SQLCipher the workspace's raw 256-bit data key.
//
// The key reaches SQLCipher only through sqlite3_key_v2 / sqlite3_rekey_v2, from a
// fixed buffer holding the text x'<64 lowercase hex digits>' that is zeroed before it
// goes away. No SQL statement ever carries the key (a PRAGMA key run as SQL leaves copies
// of its text in SQLite's heap), and no error here quotes SQLite's message for these
// calls: their errors are fixed texts, with at most SQLite's static text for a result
// code.
#pragma once

#include <sqlite3.h>

#include "lib/app_error.h"
#include "lib/secret.h"

namespace tov {

// Keys a freshly opened connection (before its first read).
Status apply_key(sqlite3* db, const DataKey& key);

// Re-encrypts the open, keyed database under `key`. A failed file operation on the way
// is answered with SQLite's text for its result code, on a connection opened through
// kWatchedVfs (db/io_watch.h); whether the file was re-keyed is for the caller to check.
Status change_key(sqlite3* db, const DataKey& key);

}  // namespace tov
