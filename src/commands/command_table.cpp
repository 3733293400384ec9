// The program's command table: every command the page can call, by name.
#include <array>

#include "commands/auth_commands.h"
#include "commands/backup_commands.h"
#include "commands/client_commands.h"
#include "commands/dispatcher.h"
#include "commands/field_commands.h"
#include "commands/lock_commands.h"
#include "commands/log_commands.h"
#include "commands/login_history_commands.h"
#include "commands/recovery_commands.h"
#include "commands/settings_commands.h"
#include "commands/visit_commands.h"
#include "commands/workspace_commands.h"
#include "workspace/login_history.h"

namespace tov {

// Gives the whole table as a span, which find_command scans in order by name. Each entry pairs the
// name the page calls with its handler.
std::span<const CommandSpec> command_table() {
  // Static, so the array and any span over it stay valid for the whole program. A name must appear
  // once: a later duplicate would never be found, because the scan returns the first match. Only
  // import_clients has a third member, a handler that takes the raw argument text. run_on uses it
  // in place of parsing that text into one Json tree.
  static constexpr CommandSpec kCommands[] = {
      {"error_log", error_log},
      {"clear_error_log", clear_error_log},
      {"log_ui_error", log_ui_error},
      {"data_location", data_location},
      {"app_status", app_status},
      {"create_account", create_account},
      {"login", login},
      {"recover_account", recover_account},
      {"change_password", change_password},
      {"lock", lock},
      {"login_history", login_history},
      {"list_visits", list_visits},
      {"add_visit", add_visit},
      {"plan_visit", plan_visit},
      {"update_visit", update_visit},
      {"delete_visit", delete_visit},
      {"complete_visit", complete_visit},
      {"get_settings", get_settings},
      {"set_auto_lock_minutes", set_auto_lock_minutes},
      {"set_visit_periods", set_visit_periods},
      {"export_backup", export_backup},
      {"import_backup", import_backup},
      {"set_organisation", set_organisation},
      {"delete_workspace", delete_workspace},
      {"get_fields", get_fields},
      {"complete_setup", complete_setup},
      {"add_field", add_field},
      {"update_field", update_field},
      {"set_field_archived", set_field_archived},
      {"reorder_fields", reorder_fields},
      {"list_clients", list_clients},
      {"save_client", save_client},
      {"delete_clients", delete_clients},
      {"import_clients", import_clients, import_clients_text},
  };
  // The array converts to a span over every entry, so adding a command means adding one line here.
  return kCommands;
}

}  // namespace tov
