/*
 * Implements the field-definition commands. Each reads and checks its arguments first, then holds
 * the session through hold_session while it touches the database. Each answers either field JSON
 * written by field_to_json or null. Writes that touch more than one row, or that read a value they
 * then depend on, run in one Transaction. Bad field input comes back from
 * field_input(s)_from_value as text, which is then wrapped into the argument error for the key it
 * came from.
 */
#include "commands/field_commands.h"

#include "db/fields.h"
#include "db/meta.h"
#include "db/sql.h"
#include "workspace/workspace.h"

namespace tov {
namespace {

// A FieldInput argument, its reader's text wrapped in the argument error.
Result<FieldInput> field_input_arg(Args& args, std::string_view key) {
  const Json* value = TRY(args.value(key, "struct FieldInput"));
  Result<FieldInput> input = field_input_from_value(*value);
  // The reader's own error text goes through args.invalid, so the answer names the offending
  // argument key as well as what was wrong with it.
  if (!input) return fail(args.invalid(key, input.error().text));
  return input;
}

// The same as field_input_arg for a list of inputs, as complete_setup takes.
Result<std::vector<FieldInput>> field_inputs_arg(Args& args, std::string_view key) {
  const Json* value = TRY(args.value(key, "a sequence"));
  Result<std::vector<FieldInput>> inputs = field_inputs_from_value(*value);
  if (!inputs) return fail(args.invalid(key, inputs.error().text));
  return inputs;
}

// field_to_json appends to its output, so it is given an empty string here to hold one field
// alone.
std::string field_text(const Field& field) {
  std::string out;
  field_to_json(field, out);
  return out;
}

}  // namespace

// The session is held only inside the block, so the answer is built after it is released. The
// array text is assembled by appending each field's JSON.
CommandResult get_fields(AppState& state, Args& args) {
  const bool include_archived = TRY(args.boolean("includeArchived"));
  std::vector<Field> fields;
  {
    HeldSession held = TRY(hold_session(state));
    fields = TRY(load_fields(held.db(), include_archived));
  }
  std::string out = "[";
  for (const Field& field : fields) {
    // A size of 1 means only "[" is written so far, so no comma goes before the first field; no
    // fields answers "[]".
    if (out.size() > 1) out += ',';
    field_to_json(field, out);
  }
  out += ']';
  return RawJson{std::move(out)};
}

CommandResult complete_setup(AppState& state, Args& args) {
  std::vector<FieldInput> inputs = TRY(field_inputs_arg(args, "fields"));
  HeldSession held = TRY(hold_session(state));
  // Setup runs once: a stored setup_complete flag refuses a second call. An empty list is refused
  // before any write.
  if (TRY(is_setup_complete(held.db()))) return fail(user_error("Setup is already complete."));
  if (inputs.empty()) return fail(user_error("Choose at least one field."));
  // One transaction for the fields and the flag: a refused input stores none of them.
  Transaction tx = TRY(Transaction::begin(held.db()));
  // Each field's position is its index in the given list: inputs [a, b, c] get positions 0, 1 and
  // 2.
  for (std::size_t i = 0; i < inputs.size(); ++i)
    TRY(insert_field(held.db(), std::move(inputs[i]), static_cast<std::int64_t>(i)));
  TRY(meta_set(held.db(), "setup_complete", "1"));
  TRY(tx.commit());
  return null_answer();
}

CommandResult add_field(AppState& state, Args& args) {
  FieldInput input = TRY(field_input_arg(args, "field"));
  Field field;
  {
    HeldSession held = TRY(hold_session(state));
    Transaction tx = TRY(Transaction::begin(held.db()));
    // Appends after the last position. With positions 0 to 4 stored this yields 5; with no fields
    // MAX is NULL, COALESCE gives -1 and the result is 0.
    Statement next =
        TRY(Statement::prepare(held.db(), "SELECT COALESCE(MAX(position), -1) + 1 FROM fields"));
    // An aggregate without GROUP BY always gives one row, so getting none is reported as a
    // database error, not a user one.
    if (!TRY(next.step())) return fail(db_error("Query returned no rows"));
    const std::int64_t position = TRY(next.get_i64(0));
    const std::int64_t id = TRY(insert_field(held.db(), std::move(input), position));
    TRY(tx.commit());
    // Reloaded after the commit so the answer shows the row as stored.
    field = TRY(load_field(held.db(), id));
  }
  return RawJson{field_text(field)};
}

CommandResult update_field(AppState& state, Args& args) {
  const std::int64_t id = TRY(args.i64("id"));
  FieldInput input = TRY(field_input_arg(args, "field"));
  Field field;
  {
    HeldSession held = TRY(hold_session(state));
    const Field stored = TRY(load_field(held.db(), id));
    // A field's kind never changes: the input is checked as the stored kind.
    input.kind = stored.kind;
    const FieldInput normalised = TRY(normalise_field_input(std::move(input)));
    Statement update = TRY(Statement::prepare(held.db(),
                                              "UPDATE fields SET label = ?1, required = ?2, "
                                              "show_in_list = ?3, options = ?4 WHERE id = ?5"));
    TRY(update.bind_text(1, normalised.label));
    TRY(update.bind_i64(2, normalised.required ? 1 : 0));
    TRY(update.bind_i64(3, normalised.show_in_list ? 1 : 0));
    // Options are kept in their own column as JSON text.
    TRY(update.bind_text(4, select_options_to_json(normalised.options)));
    TRY(update.bind_i64(5, id));
    TRY(update.run());
    field = TRY(load_field(held.db(), id));
  }
  return RawJson{field_text(field)};
}

CommandResult set_field_archived(AppState& state, Args& args) {
  const std::int64_t id = TRY(args.i64("id"));
  const bool archived = TRY(args.boolean("archived"));
  HeldSession held = TRY(hold_session(state));
  // Only archiving is checked: at least one other active field must remain. Unarchiving skips the
  // count.
  if (archived) {
    Statement others = TRY(Statement::prepare(
        held.db(), "SELECT count(*) FROM fields WHERE archived = 0 AND id != ?1"));
    TRY(others.bind_i64(1, id));
    if (!TRY(others.step())) return fail(db_error("Query returned no rows"));
    // With fields 1 and 2 active, archiving 2 counts one other and proceeds; archiving 1
    // afterwards counts zero and is refused.
    if (TRY(others.get_i64(0)) == 0) return fail(user_error("You need at least one active field."));
  }
  Statement update =
      TRY(Statement::prepare(held.db(), "UPDATE fields SET archived = ?1 WHERE id = ?2"));
  TRY(update.bind_i64(1, archived ? 1 : 0));
  TRY(update.bind_i64(2, id));
  TRY(update.run());
  return null_answer();
}

CommandResult reorder_fields(AppState& state, Args& args) {
  const std::vector<std::int64_t> ids = TRY(args.ids("ids"));
  HeldSession held = TRY(hold_session(state));
  Transaction tx = TRY(Transaction::begin(held.db()));
  // Each listed id takes its index as position, all in one transaction: ids [7, 3] give 7 position
  // 0 and 3 position 1. Fields not listed keep their old positions.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    Statement update =
        TRY(Statement::prepare(held.db(), "UPDATE fields SET position = ?1 WHERE id = ?2"));
    TRY(update.bind_i64(1, static_cast<std::int64_t>(i)));
    TRY(update.bind_i64(2, ids[i]));
    TRY(update.run());
  }
  TRY(tx.commit());
  return null_answer();
}

}  // namespace tov
