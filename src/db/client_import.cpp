#include "db/client_import.h"

#include <algorithm>
#include <map>

#include "db/client_values.h"
#include "db/clients.h"
#include "db/sql.h"
#include "db/visits.h"
#include "lib/args.h"

namespace tov {
namespace {

constexpr std::string_view kRecord = "struct ImportRow";

// --- Reading the rows ------------------------------------------------------------------
// The texts follow the JSON reader's wording, as the other record readers do.

AppError type_error(const Json& v, std::string_view expected) {
  return json_error(describe_mismatch(v, expected));
}

Result<std::uint64_t> read_line(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return fail(type_error(v, "u64"));
}

Result<const Json*> read_values(const Json& v) {
  if (!v.is_object()) return fail(type_error(v, "a map"));
  return &v;
}

Result<std::optional<std::string_view>> read_visit(const Json& v) {
  if (v.is_null()) return std::optional<std::string_view>{};
  if (!v.is_string()) return fail(type_error(v, "a string"));
  return std::optional<std::string_view>(v.get_ref<const std::string&>());
}

AppError length_error(std::size_t length, std::string_view expected) {
  return json_error("invalid length " + std::to_string(length) + ", expected " +
                    std::string(expected));
}

// --- Storing the rows ------------------------------------------------------------------

// A row after its checks, ready to be written.
struct CheckedRow {
  std::optional<std::string> last_visit;
  std::optional<std::string> next_visit;
  ClientValues values;
};

// The checks of one row that need no database, in the order the user sees their
// messages: the visit dates first, then the values.
Result<CheckedRow> check_row(std::span<const Field> fields, const ImportRow& row) {
  CheckedRow out;
  if (row.last_visit) out.last_visit = TRY(parse_visit_date(*row.last_visit));
  if (row.next_visit) out.next_visit = TRY(parse_visit_date(*row.next_visit));
  out.values = TRY(client_values_from_input(fields, *row.values, /*is_new=*/true));
  return out;
}

// Runs a prepared statement once and leaves it reset.
Status run_once(Statement& s) {
  Status ran = s.run();
  s.reset();
  return ran;
}

// A row's outcome: none when it is stored in full, else why it was skipped.
using RowOutcome = std::optional<AppError>;

}  // namespace

// The statements of one import, each prepared once: the savepoint around a chunk or a
// row, the visit insert, and a client insert per set of columns (rows of one file
// nearly always share one set, but a row may leave keys out).
class ClientImport::Writer {
 public:
  static Result<std::unique_ptr<Writer>> prepare(sqlite3* db) {
    Statement savepoint = TRY(Statement::prepare(db, "SAVEPOINT row", true));
    Statement release = TRY(Statement::prepare(db, "RELEASE row", true));
    Statement rollback = TRY(Statement::prepare(db, "ROLLBACK TO row", true));
    VisitInserter visits = TRY(VisitInserter::prepare(db));
    return std::unique_ptr<Writer>(new Writer(db, std::move(savepoint), std::move(release),
                                              std::move(rollback), std::move(visits)));
  }

  // Stores the rows of one chunk, the outcome of each. Fails when the whole import must
  // end. When one row's write fails, the chunk is undone and its rows are stored again
  // one by one, so that the failing row leaves nothing of itself and the others go in.
  Result<std::vector<RowOutcome>> store_chunk(std::span<const Field> fields,
                                              std::span<const ImportRow> rows) {
    std::vector<Result<CheckedRow>> checked;
    checked.reserve(rows.size());
    for (const ImportRow& row : rows) checked.push_back(check_row(fields, row));

    TRY(run_once(savepoint_));
    bool wrote_all = true;
    for (const Result<CheckedRow>& row : checked) {
      if (!row) continue;
      Status wrote = write(*row);
      if (wrote) continue;
      if (transaction_ended()) return fail(std::move(wrote).error());
      wrote_all = false;
      break;
    }
    if (!wrote_all) TRY(run_once(rollback_));
    TRY(run_once(release_));

    std::vector<RowOutcome> outcomes;
    outcomes.reserve(rows.size());
    for (Result<CheckedRow>& row : checked) {
      if (!row)
        outcomes.emplace_back(std::move(row).error());
      else
        outcomes.push_back(wrote_all ? RowOutcome{} : TRY(store_alone(*row)));
    }
    return outcomes;
  }

 private:
  Writer(sqlite3* db, Statement savepoint, Statement release, Statement rollback,
         VisitInserter visits)
      : db_(db),
        savepoint_(std::move(savepoint)),
        release_(std::move(release)),
        rollback_(std::move(rollback)),
        visits_(std::move(visits)) {}

  // Stores one checked row in a savepoint of its own; a failed row's writes are undone
  // before this returns.
  Result<RowOutcome> store_alone(const CheckedRow& row) {
    TRY(run_once(savepoint_));
    Status wrote = write(row);
    if (wrote) {
      TRY(run_once(release_));
      return RowOutcome{};
    }
    if (transaction_ended()) return fail(std::move(wrote).error());
    TRY(run_once(rollback_));
    TRY(run_once(release_));
    return RowOutcome(std::move(wrote).error());
  }

  // Some errors (a full disk, an I/O error, no memory) can make SQLite roll the whole
  // transaction back. Going on would store each later row on its own, outside any
  // transaction, while the caller's commit then fails: end the import instead.
  bool transaction_ended() const { return sqlite3_get_autocommit(db_) != 0; }

  Result<ClientInserter*> client_inserter(const std::vector<std::int64_t>& field_ids) {
    auto it = clients_.find(field_ids);
    if (it == clients_.end())
      it = clients_.emplace(field_ids, TRY(ClientInserter::prepare(db_, field_ids))).first;
    return &it->second;
  }

  Status write(const CheckedRow& row) {
    ClientInserter* clients = TRY(client_inserter(row.values.field_ids));
    const std::int64_t id = TRY(clients->insert(row.values));
    if (row.last_visit) TRY(visits_.insert(id, *row.last_visit, false, std::nullopt));
    if (row.next_visit) TRY(visits_.insert(id, *row.next_visit, true, std::nullopt));
    return {};
  }

  sqlite3* db_;
  Statement savepoint_, release_, rollback_;
  VisitInserter visits_;
  std::map<std::vector<std::int64_t>, ClientInserter> clients_;
};

Result<ImportRow> import_row_from_value(const Json& v) {
  ImportRow row;
  if (v.is_object()) {
    bool has_line = false;
    for (const auto& [name, member] : v.items()) {
      if (name == "line") {
        row.line = TRY(read_line(member));
        has_line = true;
      } else if (name == "values") {
        row.values = TRY(read_values(member));
      } else if (name == "lastVisit") {
        row.last_visit = TRY(read_visit(member));
      } else if (name == "nextVisit") {
        row.next_visit = TRY(read_visit(member));
      }
    }
    if (!has_line) return fail(json_error("missing field `line`"));
    if (!row.values) return fail(json_error("missing field `values`"));
    return row;
  }
  if (v.is_array()) {
    const std::size_t n = v.size();
    if (n > 0) row.line = TRY(read_line(v[0]));
    if (n > 1) row.values = TRY(read_values(v[1]));
    if (n < 2) return fail(length_error(n, "struct ImportRow with 4 elements"));
    if (n > 2) row.last_visit = TRY(read_visit(v[2]));
    if (n > 3) row.next_visit = TRY(read_visit(v[3]));
    if (n > 4) return fail(length_error(n, "fewer elements in array"));
    return row;
  }
  return fail(type_error(v, kRecord));
}

Result<std::vector<ImportRow>> import_rows_from_value(const Json& value) {
  if (!value.is_array()) return fail(type_error(value, "a sequence"));
  std::vector<ImportRow> rows;
  rows.reserve(value.size());
  for (const Json& element : value) rows.push_back(TRY(import_row_from_value(element)));
  return rows;
}

Result<ClientImport> ClientImport::begin(sqlite3* db, std::vector<Field> fields) {
  Transaction tx = TRY(Transaction::begin(db));
  std::unique_ptr<Writer> writer = TRY(Writer::prepare(db));
  return ClientImport(std::move(fields), std::move(tx), std::move(writer));
}

ClientImport::ClientImport(std::vector<Field> fields, Transaction tx,
                           std::unique_ptr<Writer> writer)
    : fields_(std::move(fields)), tx_(std::move(tx)), writer_(std::move(writer)) {}
ClientImport::ClientImport(ClientImport&&) noexcept = default;
// The writer's statements go before the transaction is rolled back.
ClientImport::~ClientImport() = default;

Status ClientImport::store(std::span<const ImportRow> rows) {
  for (std::size_t at = 0; at < rows.size(); at += kImportChunkRows) {
    const std::span<const ImportRow> chunk =
        rows.subspan(at, std::min(kImportChunkRows, rows.size() - at));
    const std::vector<RowOutcome> outcomes = TRY(writer_->store_chunk(fields_, chunk));
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      if (!outcomes[i]) {
        ++summary_.imported;
        continue;
      }
      // The row's error is only reported here, never logged, whatever its kind.
      ++summary_.skipped;
      if (summary_.problems.size() < kMaxImportProblems)
        summary_.problems.push_back("Line " + std::to_string(chunk[i].line) + ": " +
                                    outcomes[i]->display());
    }
  }
  return {};
}

Result<ImportSummary> ClientImport::commit() {
  writer_.reset();
  TRY(tx_.commit());
  return std::move(summary_);
}

std::string import_summary_to_json(const ImportSummary& summary) {
  Json problems = Json::array();
  for (const std::string& problem : summary.problems) problems.push_back(problem);
  return to_compact(
      Json{{"imported", summary.imported}, {"skipped", summary.skipped}, {"problems", problems}});
}

}  // namespace tov
