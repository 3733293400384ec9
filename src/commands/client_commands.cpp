#include "commands/client_commands.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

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

// The rows' values as the reader of the arguments' text finishes them, handed from the
// reading thread to the storing one a chunk at a time, so that the text is read while
// the chunks before it are stored (reading 100,000 rows takes a fifth of their import).
class RowHandoff final : public ElementSink {
 public:
  struct Chunk {
    bool restart = false;  // the member was named again: the rows before don't count
    std::vector<Json> values;
  };

  // On the reading thread.
  void begin() override {
    flush();
    push(Chunk{.restart = true, .values = {}});
  }
  void element(Json& value) override {
    filling_.push_back(std::move(value));
    if (filling_.size() == kImportChunkRows) flush();
  }
  // The text is read: once the chunks are taken, pop answers none.
  void close() {
    flush();
    std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.notify_one();
  }

  // On the storing thread: the next chunk, waiting for it; none once all are taken.
  std::optional<Chunk> pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !queue_.empty(); });
    if (queue_.empty()) return std::nullopt;
    Chunk chunk = std::move(queue_.front());
    queue_.pop_front();
    room_.notify_one();
    return chunk;
  }

 private:
  // Chunks read ahead of the one being stored: enough to keep both threads busy, few
  // enough that the rows in memory stay a few thousand.
  static constexpr std::size_t kChunksAhead = 4;

  void flush() {
    if (filling_.empty()) return;
    push(Chunk{.values = std::move(filling_)});
    filling_ = {};
  }
  void push(Chunk chunk) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return queue_.size() < kChunksAhead; });
    queue_.push_back(std::move(chunk));
    ready_.notify_one();
  }

  std::vector<Json> filling_;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<Chunk> queue_;
  bool closed_ = false;
};

// The import of the rows a RowHandoff hands over, a chunk at a time, in one transaction.
// Faults are kept, not answered at once: the answer is the one the whole text's reading
// gives, and nothing stored counts until the text is read.
class StreamedImport {
 public:
  explicit StreamedImport(AppState& state) : held_(hold_session(state)) {}

  // A row that is no row, found before the import could end; the first one.
  const std::optional<AppError>& shape_error() const { return shape_; }

  void take(RowHandoff::Chunk& chunk) {
    if (chunk.restart) restart();
    if (shape_) return;  // only the text's own faults still matter
    std::vector<ImportRow> rows;
    rows.reserve(chunk.values.size());
    for (const Json& value : chunk.values) {
      Result<ImportRow> row = import_row_from_value(value);
      if (!row) {
        shape_ = std::move(row).error();
        import_.reset();
        return;
      }
      rows.push_back(*row);
    }
    if (!import_ || failure_) return;
    if (Status stored = import_->store(rows); !stored) {
      failure_ = std::move(stored).error();
      import_.reset();
    }
  }

  // Commits, once the text has been read and its rows are rows.
  Result<ImportSummary> finish() {
    if (!held_) return fail(held_.error());
    if (failure_) return fail(*failure_);
    return import_->commit();
  }

 private:
  void restart() {
    import_.reset();
    shape_.reset();
    failure_.reset();
    if (!held_) return;
    Result<std::vector<Field>> fields = load_fields(held_->db(), false);
    Result<ClientImport> started =
        fields ? ClientImport::begin(held_->db(), std::move(*fields)) : fail(fields.error());
    if (started)
      import_.emplace(std::move(*started));
    else
      failure_ = std::move(started).error();
  }

  Result<HeldSession> held_;
  std::optional<ClientImport> import_;  // goes before the session: it rolls back in it
  std::optional<AppError> shape_;
  std::optional<AppError> failure_;  // the session's or the database's
};

}  // namespace

CommandResult import_clients_text(AppState& state, std::string_view command,
                                  std::string_view args_text) {
  ImportSummary summary;
  {
    StreamedImport streamed(state);
    RowHandoff handoff;
    std::expected<Json, NotAnObject> parsed;
    std::jthread reader([&] {
      parsed = parse_json_object(args_text, "rows", handoff);
      handoff.close();
    });
    while (std::optional<RowHandoff::Chunk> chunk = handoff.pop()) streamed.take(*chunk);
    reader.join();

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
