// Creating a workspace and signing in to it through tovarelle-pipe, one request at a time,
// across two runs of the program.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "lib/json.h"
#include "support/temp_dir.h"

// posix_spawn takes an explicit environment, which the constructor builds from the test's own
// environ.
extern char** environ;

namespace tov {
namespace {

// One running tovarelle-pipe; each call waits for its own answer before the next is sent,
// so the requests run in order as the page's would.
class Pipe {
 public:
  // Starts the program with its stdin and stdout joined to two pipes and its data directory
  // pointed at xdg_data_home.
  explicit Pipe(const std::filesystem::path& xdg_data_home) {
    int to_child[2], from_child[2];
    EXPECT_EQ(::pipe(to_child), 0);
    EXPECT_EQ(::pipe(from_child), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    // The child closes the ends it does not use, so its stdin reaches end of file once the test
    // closes in_.
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    // XDG_DATA_HOME is replaced so workspaces land in the temporary directory, and every other
    // variable is passed through unchanged.
    std::vector<std::string> env_text{"XDG_DATA_HOME=" + xdg_data_home.string()};
    for (char** e = environ; *e; ++e)
      if (!std::string_view(*e).starts_with("XDG_DATA_HOME=")) env_text.emplace_back(*e);
    std::vector<char*> env;
    for (auto& s : env_text) env.push_back(s.data());
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(TOVARELLE_PIPE_PATH), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, TOVARELLE_PIPE_PATH, &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    // The parent closed its copies of the child's ends just above, so reading out_ can reach end
    // of file once the child exits.
    in_ = ::fdopen(to_child[1], "w");
    out_ = ::fdopen(from_child[0], "r");
  }
  // Closing in_ first ends the child's input; the program is then expected to exit on its own with
  // status 0, and only after waitpid is its output stream closed.
  ~Pipe() {
    std::fclose(in_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::fclose(out_);
  }

  // The answer line: {"id":..,"ok":..} or {"id":..,"err":".."}.
  Json call(std::string_view cmd, Json args = Json::object()) {
    // Ids start at 1 in each run, so the successful login in the second run is its third request
    // and answers with id 3.
    const int id = ++next_id_;
    const std::string line =
        to_compact(Json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}}) + "\n";
    std::fputs(line.c_str(), in_);
    std::fflush(in_);
    char buf[65536];
    // Lines that don't parse, with exceptions turned off, or carry another id are skipped until
    // the matching answer arrives or output ends.
    while (std::fgets(buf, sizeof buf, out_)) {
      Json answer = Json::parse(buf, nullptr, false);
      if (answer.is_object() && answer.contains("id") && answer["id"] == id) return answer;
    }
    ADD_FAILURE() << "no answer to " << cmd;
    return nullptr;
  }

 private:
  pid_t pid_ = -1;
  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;
  int next_id_ = 0;
};

TEST(AuthPipe, CreateSignInAndSignInAgainInANewRun) {
  test::TempDir xdg;
  std::string id;
  {
    Pipe app(xdg.path());
    EXPECT_EQ(app.call("app_status")["ok"],
              Json::parse(R"({"accounts":[],"unlockedAccount":null,"setupComplete":false})"));
    const Json created = app.call(
        "create_account",
        {{"organisation", " Salon Rita "}, {"username", "Anna"}, {"password", "a quiet evening"}});
    ASSERT_TRUE(created["ok"].is_string()) << created.dump();
    // 39 characters is a recovery key of eight groups of four hexadecimal digits joined by seven
    // dashes.
    EXPECT_EQ(created["ok"].get<std::string>().size(), 39u);
    const Json status = app.call("app_status")["ok"];
    id = status["unlockedAccount"].get<std::string>();
    EXPECT_EQ(
        status["accounts"],
        Json::parse(R"([{"id":")" + id + R"(","username":"Anna","organisation":"Salon Rita"}])"));
    // Saved here in the first run and read back as 42 in the second, so settings outlive the
    // process.
    EXPECT_EQ(app.call("set_auto_lock_minutes", {{"minutes", 42}})["ok"], nullptr);
    EXPECT_EQ(app.call("lock")["ok"], nullptr);
    EXPECT_EQ(app.call("get_settings")["err"], "The app is locked. Log in again.");
  }
  {
    Pipe app(xdg.path());
    const Json status = app.call("app_status")["ok"];
    EXPECT_EQ(status["unlockedAccount"], nullptr);
    ASSERT_EQ(status["accounts"].size(), 1u);
    EXPECT_EQ(
        app.call("login",
                 {{"accountId", id}, {"username", "ANNA"}, {"password", "wrong one!"}})["err"],
        "Wrong username or password.");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(
        app.call("login",
                 {{"accountId", id}, {"username", " anna "}, {"password", "a quiet evening"}}),
        Json::parse(R"({"id":3,"ok":null})"));
    const auto took = std::chrono::steady_clock::now() - started;
    // Records the sign-in time in the test report as login_ms instead of asserting a bound.
    RecordProperty(
        "login_ms",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_EQ(app.call("app_status")["ok"]["unlockedAccount"], id);
    EXPECT_EQ(app.call("get_settings")["ok"]["autoLockMinutes"], 42);
    const Json history = app.call("login_history")["ok"];
    std::vector<std::string> events;
    for (const Json& e : history) events.push_back(e["event"].get<std::string>());
    // login_history lists events newest first, so this run's login and failed come before the
    // first run's locked and created.
    EXPECT_EQ(events, (std::vector<std::string>{"login", "failed", "locked", "created"}));
  }
}

}  // namespace
}  // namespace tov
