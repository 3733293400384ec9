// Removal of the legacy visit fields.
//
// Older workspaces kept visit dates in two ordinary date fields: one shown on the
// calendar (`show_on_calendar`), and a last-visit field that the calendar field could
// name as the `source` of its `auto_fill` JSON. Visits now live in table `visits`; this
// drops those two fields (their client columns, indexes and rows) and clears the legacy
// markers of every remaining field. Nothing is copied: the old values are gone.
#pragma once

#include <sqlite3.h>

#include "lib/app_error.h"

namespace tov {

// Runs inside the caller's transaction, which also writes the marker
// `visit_fields_removed`; on error the caller rolls everything back.
Status remove_visit_fields(sqlite3* db);

}  // namespace tov
