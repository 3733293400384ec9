// The workspace schema, created or brought up to date on every open.
//
// The database carries no schema version: each open probes for what is missing and adds
// it, and every step is safe to repeat. The steps run in autocommit mode, each on its
// own, so an open that fails half-way leaves the finished steps done and the next open
// goes on from there; only the one-time removal of the legacy visit fields is a
// transaction, together with its marker `visit_fields_removed`.
#pragma once

#include <sqlite3.h>

#include "lib/app_error.h"

namespace tov {

// Whether the schema holds only what this program makes: the tables meta, fields, clients
// and visits (and SQLite's own sqlite_sequence and statistics tables) with indexes on
// them. A view, a trigger, a virtual table or a table of another name is not ours: a view
// can recurse without end in place of a table, a trigger can delete what a save writes.
// False names the first such object in `found` ("view clients").
Result<bool> schema_is_own(sqlite3* db, std::string* found = nullptr);

// Foreign keys on, then every table, column and index the program needs, then the
// legacy visit-field migration once. `db` is open and keyed.
Status migrate_schema(sqlite3* db);

}  // namespace tov
