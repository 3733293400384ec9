// The client import: rows the page made from a CSV file, stored in one transaction.
//
// Each row becomes one client and up to two visits (its last completed visit and its
// planned one). A row that fails a check or a write is skipped and named in the
// summary; the other rows still go in, all with one commit at the end.
//
// What a failure leaves behind:
// 1. A skipped row leaves nothing: its writes run inside a savepoint that is rolled back
//    when any of them fails, so a client never stays without the visits of its row.
// 2. An error after which SQLite has ended the transaction itself (a full disk, say)
//    ends the import with that error, and nothing of it is stored; so does a failure of
//    the savepoints, the transaction's begin or its commit.
// 3. Otherwise the rows that went in are committed together.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/fields.h"
#include "db/sql.h"
#include "lib/app_error.h"
#include "lib/json.h"

namespace tov {

// The texts of at most this many skipped rows are kept; the later ones are only counted.
inline constexpr std::size_t kMaxImportProblems = 50;

// Rows are written in chunks of this many under one savepoint. A savepoint per row made
// SQLite copy the pages each row touches (the tables' last leaves, the index pages) to
// the statement journal once per row: a third of the import's work.
inline constexpr std::size_t kImportChunkRows = 256;

// One row of the import. It views the call's arguments rather than copying them (an
// import can be tens of megabytes): the JSON it was read from must outlive it.
struct ImportRow {
  std::uint64_t line = 0;        // the row's line in the file, for the problem texts only
  const Json* values = nullptr;  // a JSON object: field key to value, as save_client takes
  std::optional<std::string_view> last_visit;
  std::optional<std::string_view> next_visit;
};

struct ImportSummary {
  std::uint64_t imported = 0;
  std::uint64_t skipped = 0;
  std::vector<std::string> problems;  // "Line 7: Name is required.", in row order
};

// Reads one row: an object with `line` and `values` (required) and `lastVisit` and
// `nextVisit` (optional: absent or null is none), other members ignored; or an array of
// those four in that order, the last two of which may be left out. A Json error in the
// JSON reader's words when `value` is not such a row.
Result<ImportRow> import_row_from_value(const Json& value);
// Reads a list of such rows.
Result<std::vector<ImportRow>> import_rows_from_value(const Json& value);

// An import under way: rows stored as they come, with the active fields
// (load_fields(db, false)), in one transaction. Runs with the session mutex held by the
// caller, who must not be in a transaction. Whatever it stored is rolled back unless it
// is committed.
class ClientImport {
 public:
  static Result<ClientImport> begin(sqlite3* db, std::vector<Field> fields);
  ClientImport(ClientImport&&) noexcept;
  ClientImport& operator=(ClientImport&&) = delete;
  ~ClientImport();

  // Stores `rows` after those stored so far. Fails when the whole import must end.
  Status store(std::span<const ImportRow> rows);
  // Commits what was stored: the summary of all the rows.
  Result<ImportSummary> commit();

 private:
  class Writer;
  ClientImport(std::vector<Field> fields, Transaction tx, std::unique_ptr<Writer> writer);

  std::vector<Field> fields_;
  Transaction tx_;
  std::unique_ptr<Writer> writer_;
  ImportSummary summary_;
};

// {"imported":..,"skipped":..,"problems":[..]}
std::string import_summary_to_json(const ImportSummary& summary);

}  // namespace tov
