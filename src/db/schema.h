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

// Foreign keys on, then every table, column and index the program needs, then the
// legacy visit-field migration once. `db` is open and keyed.
Status migrate_schema(sqlite3* db);

}  // namespace tov
