/*
 * Implements the settings commands over the held session: reading the auto-lock minutes and visit
 * periods, and storing each.
 */
#include "commands/settings_commands.h"

#include "db/settings.h"
#include "workspace/workspace.h"

namespace tov {

CommandResult get_settings(AppState& state, Args&) {
  Settings settings;
  {
    HeldSession held = TRY(hold_session(state));
    settings = TRY(load_settings(held.db()));
  }
  // Built by hand, with the minutes as decimal text and the periods through periods_to_json, e.g.
  // {"autoLockMinutes":5,"visitPeriods":[...]}.
  std::string out = "{\"autoLockMinutes\":" + std::to_string(settings.auto_lock_minutes) +
                    ",\"visitPeriods\":" + periods_to_json(settings.visit_periods) + "}";
  return RawJson{std::move(out)};
}

CommandResult set_auto_lock_minutes(AppState& state, Args& args) {
  const std::uint32_t minutes = TRY(args.u32("minutes"));
  HeldSession held = TRY(hold_session(state));
  TRY(store_auto_lock_minutes(held.db(), minutes));
  return null_answer();
}

CommandResult set_visit_periods(AppState& state, Args& args) {
  // Parsed before the session is held, so a malformed list answers its argument error even when
  // the app is locked.
  const Json* value = TRY(args.value("periods", "a sequence"));
  Result<std::vector<Period>> periods = periods_from_json(*value);
  if (!periods) return fail(args.invalid("periods", periods.error().text));
  std::vector<Period> stored;
  {
    HeldSession held = TRY(hold_session(state));
    stored = TRY(store_visit_periods(held.db(), *periods));
  }
  // Answers what store_visit_periods returned, not the periods as given.
  return RawJson{periods_to_json(stored)};
}

}  // namespace tov
