#include "commands/client_commands.h"

#include "db/client_import.h"
#include "db/client_values.h"
#include "db/clients.h"
#include "db/fields.h"
#include "workspace/workspace.h"

namespace tov {

CommandResult list_clients(AppState& state, Args&) {
  std::string out;
  {
    HeldSession held = TRY(hold_session(state));
    const std::vector<Field> fields = TRY(load_fields(held.db(), false));
    out = TRY(list_clients_json(held.db(), fields));
  }
  return RawJson{std::move(out)};
}

CommandResult save_client(AppState& state, Args& args) {
  const std::optional<std::int64_t> id = TRY(args.opt_i64("id"));
  const Json* values = TRY(args.object("values"));
  std::string out;
  {
    HeldSession held = TRY(hold_session(state));
    const std::vector<Field> fields = TRY(load_fields(held.db(), false));
    // An update may keep a drop-down value that is no longer an option.
    const HeldValues kept = id ? TRY(held_select_values(held.db(), fields, *id)) : HeldValues{};
    const ClientValues converted = TRY(client_values_from_input(fields, *values, !id, kept));
    // One statement either way, so no transaction: it is all-or-nothing by itself.
    std::int64_t saved = 0;
    if (id) {
      TRY(update_client_row(held.db(), *id, converted));
      saved = *id;
    } else {
      saved = TRY(insert_client_row(held.db(), converted));
    }
    out = TRY(load_client(held.db(), fields, saved));
  }
  return RawJson{std::move(out)};
}

CommandResult delete_clients(AppState& state, Args& args) {
  const std::vector<std::int64_t> ids = TRY(args.ids("ids"));
  std::int64_t deleted = 0;
  {
    HeldSession held = TRY(hold_session(state));
    deleted = TRY(delete_client_rows(held.db(), ids));
  }
  return RawJson{std::to_string(deleted)};
}

CommandResult import_clients(AppState& state, Args& args) {
  // The rows view the arguments in place: an import can be tens of megabytes.
  const Json* value = TRY(args.value("rows", "a sequence"));
  Result<std::vector<ImportRow>> rows = import_rows_from_value(*value);
  if (!rows) return fail(args.invalid("rows", rows.error().text));
  ImportSummary summary;
  {
    HeldSession held = TRY(hold_session(state));
    ClientImport import = TRY(ClientImport::begin(held.db(), TRY(load_fields(held.db(), false))));
    TRY(import.store(*rows));
    summary = TRY(import.commit());
  }
  return RawJson{import_summary_to_json(summary)};
}

namespace {

// An import's rows as the reader of its arguments' text finishes each, stored a chunk at
// a time, so that 100,000 rows never make one tree (building and freeing it took longer
// than reading the text). Faults are kept, not answered at once: the answer is the one
// the whole text's reading would give, and nothing stored counts until it is read.
class StreamedImport final : public ElementSink {
 public:
  explicit StreamedImport(AppState& state) : held_(hold_session(state)) {
    values_.reserve(kImportChunkRows);
    rows_.reserve(kImportChunkRows);
  }

  // A row that is no row, found before the import could end; the first one.
  const std::optional<AppError>& shape_error() const { return shape_; }

  // Stores the last rows and commits, once the text has been read and its rows are rows.
  Result<ImportSummary> finish() {
    if (!held_) return fail(held_.error());
    store();
    if (failure_) return fail(*failure_);
    return import_->commit();
  }

  void begin() override {
    // The member named again: its rows replace those read so far.
    import_.reset();
    shape_.reset();
    failure_.reset();
    clear();
    if (!held_) return;
    Result<std::vector<Field>> fields = load_fields(held_->db(), false);
    Result<ClientImport> started =
        fields ? ClientImport::begin(held_->db(), std::move(*fields)) : fail(fields.error());
    if (started)
      import_.emplace(std::move(*started));
    else
      failure_ = std::move(started).error();
  }

  void element(Json& value) override {
    if (shape_) return;                   // only the text's own faults still matter
    values_.push_back(std::move(value));  // kept in place: the row views it
    Result<ImportRow> row = import_row_from_value(values_.back());
    if (!row) {
      shape_ = std::move(row).error();
      import_.reset();
      clear();
      return;
    }
    rows_.push_back(*row);
    if (rows_.size() == kImportChunkRows) store();
  }

 private:
  void store() {
    if (import_ && !failure_) {
      if (Status stored = import_->store(rows_); !stored) {
        failure_ = std::move(stored).error();
        import_.reset();
      }
    }
    clear();
  }

  void clear() {
    rows_.clear();
    values_.clear();
  }

  Result<HeldSession> held_;
  std::optional<ClientImport> import_;  // goes before the session: it rolls back in it
  std::optional<AppError> shape_;
  std::optional<AppError> failure_;  // the session's or the database's
  std::vector<Json> values_;         // the chunk's rows as read
  std::vector<ImportRow> rows_;
};

}  // namespace

CommandResult import_clients_text(AppState& state, std::string_view command,
                                  std::string_view args_text) {
  ImportSummary summary;
  {
    StreamedImport streamed(state);
    auto parsed = parse_json_object(args_text, "rows", streamed);
    if (!parsed) return fail(user_error(args_text_error(parsed.error())));
    Args args(command, *parsed);
    // The member holds an empty array when its rows were streamed, else what it held.
    const Json* value = TRY(args.value("rows", "a sequence"));
    if (Result<std::vector<ImportRow>> rows = import_rows_from_value(*value); !rows)
      return fail(args.invalid("rows", rows.error().text));
    if (streamed.shape_error()) return fail(args.invalid("rows", streamed.shape_error()->text));
    summary = TRY(streamed.finish());
  }
  return RawJson{import_summary_to_json(summary)};
}

}  // namespace tov
