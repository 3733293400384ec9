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
    const std::vector<Field> fields = TRY(load_fields(held.db(), false));
    summary = TRY(import_client_rows(held.db(), fields, *rows));
  }
  return RawJson{import_summary_to_json(summary)};
}

}  // namespace tov
