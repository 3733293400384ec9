// A data directory of its own and the real command table: tests create a workspace
// (which signs it in), run commands by name and read their answers and the files they
// leave. Real vault files and SQLCipher databases throughout.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "commands/dispatcher.h"
#include "db/session.h"
#include "support/temp_dir.h"
#include "workspace/app_state.h"

namespace tov::test {

inline constexpr const char* kPassword = "a quiet evening";
inline constexpr const char* kNewPassword = "another long phrase";

class SignedInWorkspace : public testing::Test {
 protected:
  std::pair<bool, std::string> call(std::string_view command, Json args = Json::object()) {
    return run_command(*find_command(command), state_, std::move(args));
  }
  Json ok(std::string_view command, Json args = Json::object()) {
    auto [ok, text] = call(command, std::move(args));
    EXPECT_TRUE(ok) << command << ": " << text;
    return Json::parse(text);
  }
  std::string err(std::string_view command, Json args = Json::object()) {
    auto [ok, text] = call(command, std::move(args));
    EXPECT_FALSE(ok) << command << ": " << text;
    return Json::parse(text).get<std::string>();
  }

  // Creates a workspace, signed in; answers its id, its recovery key in `recovery_key_`.
  std::string create(const std::string& username = "Anna",
                     const std::string& organisation = "Salon Rita",
                     const std::string& password = kPassword) {
    recovery_key_ =
        ok("create_account",
           {{"organisation", organisation}, {"username", username}, {"password", password}})
            .get<std::string>();
    std::lock_guard lock(state_.session_mutex);
    return state_.session ? state_.session->account_id : std::string();
  }
  Json login_args(const std::string& id, const std::string& username = "Anna",
                  const std::string& password = kPassword) {
    return {{"accountId", id}, {"username", username}, {"password", password}};
  }

  std::filesystem::path dir_of(const std::string& id) const {
    return data_.path() / "accounts" / id;
  }
  // The events of the workspace's logins.jsonl, comma-separated.
  std::string history(const std::string& id) const {
    std::ifstream in(dir_of(id) / "logins.jsonl", std::ios::binary);
    std::string out;
    for (std::string line; std::getline(in, line);)
      out += (out.empty() ? "" : ",") + Json::parse(line)["event"].get<std::string>();
    return out;
  }
  std::optional<std::string> open_account() {
    std::lock_guard lock(state_.session_mutex);
    if (!state_.session) return std::nullopt;
    return state_.session->account_id;
  }
  // Ends the session without a lock's history entry, as a process that stops does.
  void end_session() {
    std::lock_guard lock(state_.session_mutex);
    if (!state_.session) return;
    drop_session(*state_.session);
    state_.session.reset();
  }

  TempDir data_;
  AppState state_{data_.path()};
  std::string recovery_key_;
};

}  // namespace tov::test
