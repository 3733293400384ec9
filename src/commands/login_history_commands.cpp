/*
 * Implements login_history: reads the open workspace's login history file and answers its readable
 * events as a JSON array, last line first. A file that can't be read answers an empty array.
 */
#include "commands/login_history_commands.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lib/error_log.h"
#include "lib/text.h"
#include "workspace/login_history.h"
#include "workspace/session.h"

namespace tov {

CommandResult login_history(AppState& state, Args&) {
  // The directory is a copy taken under the mutex, so the file is read without holding it.
  const std::filesystem::path dir = TRY(session_dir(state));
  Json entries = Json::array();
  // Read without LOG_LOCK: a trim caught half-way leaves broken lines, which are skipped.
  if (std::optional<std::string> text = read_utf8_file(dir / kLoginHistoryFile)) {
    std::vector<std::string_view> lines = split_lines(*text);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
      if (std::optional<Json> entry = read_login_event(*it)) entries.push_back(std::move(*entry));
  }
  return json_answer(entries);
}

}  // namespace tov
