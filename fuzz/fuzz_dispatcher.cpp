// The whole command layer: any sequence of command calls (name and arguments) against a
// real signed-in workspace in a temporary directory.
//
// Input: up to 8 lines, each a command name, optionally a space and its JSON arguments
// (an object; none means {}). A name outside the command table is skipped, as the
// shell rejects it. At most one of the commands that derive a key, which are slow. The workspace is
// created once per process (its key derivations are slow) and put back before every input from a
// copy of its files, with the session open, so an input runs the same however often it runs. Its
// account id is always 00000000000000aa and its password "harness password 7".
//
// Checks: every answer is well-formed JSON and every failure a JSON string; no command
// fails with a database or data error (nothing in these inputs is a fault of the disk),
// nor with a file error other than a backup path that can't be read or written; after
// the input, an open session still lists its fields, clients and settings.
//
// A backup `path` may only be a file name: it is put in the harness's own directory. An
// input with any other path is refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"
#include "db/session.h"
#include "fuzz_check.h"
#include "lib/error_log.h"
#include "lib/json.h"
#include "lib/secret.h"
#include "workspace/app_state.h"
#include "workspace/workspace.h"

namespace {

namespace fs = std::filesystem;
using tov::Json;

constexpr std::string_view kAccountId = "00000000000000aa";
constexpr std::size_t kMaxCalls = 8;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  FUZZ_CHECK(out.good());
}

void clear_dir(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
}

// Arguments as the window sends them: their text.
class ArgsString final : public tov::ArgsText {
 public:
  explicit ArgsString(std::string text) : text_(std::move(text)) {}
  std::string_view text() const override { return text_; }

 private:
  std::string text_;
};

struct World {
  fs::path root, data, work, workspace;
  tov::AppState* state = nullptr;
  tov::DataKey key;
  std::string vault, database;  // the workspace's files as created

  std::pair<bool, std::string> call(std::string_view name, Json args) {
    const tov::CommandSpec* command = tov::find_command(name);
    FUZZ_CHECK(command != nullptr);
    // A command that reads its own text (the import) gets it as the window sends it.
    if (command->read_text)
      return tov::run_command(*command, *state,
                              std::make_unique<ArgsString>(tov::to_compact(args)));
    return tov::run_command(*command, *state, std::move(args));
  }
  Json must(std::string_view name, Json args) {
    auto [ok, text] = call(name, std::move(args));
    FUZZ_CHECK_MSG(ok, std::string(name) + ": " + text);
    return Json::parse(text);
  }

  void end_session() {
    std::lock_guard lock(state->session_mutex);
    if (state->session) {
      tov::drop_session(*state->session);
      state->session.reset();
    }
  }

  // The workspace as created, signed in; nothing else in the data directory.
  void reset() {
    end_session();
    clear_dir(data);
    clear_dir(work);
    fs::create_directories(workspace);
    write_file(workspace / "vault.json", vault);
    write_file(workspace / "tovarelle.db", database);
    FUZZ_CHECK(tov::open_workspace(*state, std::string(kAccountId), key.clone()));
  }
};

World& world() {
  static World* w = [] {
    auto* w = new World;
    std::string tmpl = (fs::temp_directory_path() / "tovarelle-fuzz-XXXXXX").string();
    const char* dir = ::mkdtemp(tmpl.data());
    FUZZ_CHECK(dir != nullptr);
    w->root = dir;
    w->data = w->root / "data";
    w->work = w->root / "work";
    w->workspace = w->data / "accounts" / std::string(kAccountId);
    fs::create_directories(w->data);
    fs::create_directories(w->work);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(world().root, ec);
    });
    tov::set_data_dir(w->data);
    w->state = new tov::AppState(w->data);
    w->state->emit_event = [](const std::string&, const Json&) {};

    w->must("create_account", {{"organisation", "Fuzz Studio"},
                               {"username", "fuzzer"},
                               {"password", "harness password 7"}});
    w->must(
        "complete_setup",
        {{"fields",
          Json::array({{{"label", "Name"}, {"kind", "text"}, {"required", true}},
                       {{"label", "Notes"}, {"kind", "longtext"}},
                       {{"label", "Phone"}, {"kind", "phone"}},
                       {{"label", "Email"}, {"kind", "email"}},
                       {{"label", "Spent"}, {"kind", "number"}},
                       {{"label", "Birthday"}, {"kind", "date"}},
                       {{"label", "Callback"}, {"kind", "datetime"}},
                       {{"label", "Newsletter"}, {"kind", "boolean"}},
                       {{"label", "Status"},
                        {"kind", "select"},
                        {"options", Json::array({{{"value", "New"}, {"color", "blue"}},
                                                 {{"value", "VIP"}, {"color", "amber"}}})}}})}});
    const Json client = w->must("save_client", {{"id", nullptr},
                                                {"values",
                                                 {{"f1", "Ada"},
                                                  {"f3", "+1 555 0100"},
                                                  {"f5", 12.5},
                                                  {"f6", "1990-02-03"},
                                                  {"f8", true},
                                                  {"f9", "VIP"}}}});
    w->must("save_client", {{"values", {{"f1", "Grace"}, {"f4", "grace@example.com"}}}});
    w->must("add_visit",
            {{"clientId", client["id"]}, {"at", "2024-03-05T14:30"}, {"comment", "First"}});
    w->must("plan_visit", {{"clientId", client["id"]}, {"at", "2030-01-02"}});
    w->must("set_visit_periods", {{"periods", Json::array({{{"amount", 6}, {"unit", "weeks"}},
                                                           Json::array({1, "years"})})}});

    // Keep the key, close the workspace and move it to the fixed account id.
    fs::path created;
    {
      std::lock_guard lock(w->state->session_mutex);
      FUZZ_CHECK(w->state->session.has_value());
      w->key = w->state->session->key.clone();
      created = w->state->session->dir;
    }
    w->end_session();
    fs::rename(created, w->workspace);
    w->vault = read_file(w->workspace / "vault.json");
    w->database = read_file(w->workspace / "tovarelle.db");
    FUZZ_CHECK(!w->vault.empty() && !w->database.empty());
    return w;
  }();
  return *w;
}

// Commands that derive a key (about a quarter of a second each): one per input at most,
// so the fuzzer's time goes mostly to the rest.
bool derives_key(std::string_view name) {
  return name == "create_account" || name == "login" || name == "recover_account" ||
         name == "change_password" || name == "delete_workspace";
}

bool is_backup_command(std::string_view name) {
  return name == "export_backup" || name == "import_backup";
}

// What no input may make a command answer.
void check_answer(std::string_view name, bool ok, const std::string& text) {
  Json answer = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  FUZZ_CHECK_MSG(!answer.is_discarded(), std::string(name) + " answered " + text);
  if (ok) return;
  FUZZ_CHECK_MSG(answer.is_string(), std::string(name) + " failed with " + text);
  const std::string& message = answer.get_ref<const std::string&>();
  FUZZ_CHECK_MSG(!message.starts_with("Database error: "), std::string(name) + ": " + message);
  FUZZ_CHECK_MSG(!message.starts_with("Data error: "), std::string(name) + ": " + message);
  if (!is_backup_command(name))
    FUZZ_CHECK_MSG(!message.starts_with("File error: "), std::string(name) + ": " + message);
}

// A backup path becomes a file in the harness's directory; false for any other path.
bool confine_path(World& w, std::string_view name, Json& args) {
  if (!is_backup_command(name)) return true;
  auto path = args.find("path");
  if (path == args.end() || !path->is_string()) return true;
  const std::string& text = path->get_ref<const std::string&>();
  if (text.empty()) return true;
  if (text.find('/') != std::string::npos || text.find('\0') != std::string::npos) return false;
  *path = (w.work / text).string();
  return true;
}

struct Call {
  std::string name;
  Json args;
};

// The calls of an input; false when it is not one this target runs.
bool parse_input(std::string_view input, std::vector<Call>& calls) {
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    if (line.empty()) continue;
    if (calls.size() == kMaxCalls) return false;
    const std::size_t space = line.find(' ');
    Call call{std::string(line.substr(0, space)), Json::object()};
    if (space != std::string_view::npos) {
      const std::string_view text = line.substr(space + 1);
      call.args = tov::parse_json(text).value_or(Json(Json::value_t::discarded));
      if (!call.args.is_object()) return false;
    }
    calls.push_back(std::move(call));
  }
  return !calls.empty();
}

bool session_open(World& w) {
  std::lock_guard lock(w.state->session_mutex);
  return w.state->session.has_value();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  world();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& w = world();
  std::vector<Call> calls;
  if (!parse_input({reinterpret_cast<const char*>(data), size}, calls)) return -1;
  int derivations = 0;
  for (Call& call : calls) {
    if (!confine_path(w, call.name, call.args)) return -1;
    if (derives_key(call.name) && ++derivations > 1) return -1;
  }

  w.reset();
  for (Call& call : calls) {
    if (!tov::find_command(call.name)) continue;
    auto [ok, text] = w.call(call.name, std::move(call.args));
    check_answer(call.name, ok, text);
  }

  // Whatever the input did, an open workspace still reads whole.
  if (session_open(w)) {
    w.must("get_fields", {{"includeArchived", true}});
    w.must("list_clients", Json::object());
    w.must("get_settings", Json::object());
  }
  w.must("app_status", Json::object());
  return 0;
}
