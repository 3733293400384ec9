// Every reader of JSON from outside, given a text it can't read: a value nested far past
// the depth limit and followed by another member (the shape that once overflowed the stack
// while the value was built), or a text it would read followed by a NUL byte and junk (the
// library's reader takes a NUL for the end of the text). Each answers as it does for any
// other unreadable input.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "commands/dispatcher.h"
#include "db/sql.h"
#include "support/pipe_runner.h"
#include "support/signed_in.h"
#include "workspace/app_state.h"
#include "workspace/backup_file.h"
#include "workspace/vault.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
using test::kPassword;

// What follows a readable text in the NUL cases, as an SQL expression too.
const std::string kNulJunk("\0 not JSON ]]]", 14);
constexpr const char* kNulJunkSql = "char(0) || ' not JSON ]]]'";

// {"a":[[[…]]],"b":1} with the arrays 100,000 deep.
const std::string& deep_then_member() {
  static const std::string text =
      R"({"a":)" + std::string(100000, '[') + std::string(100000, ']') + R"(,"b":1})";
  return text;
}

void put(const fs::path& p, std::string_view bytes, std::ios::openmode mode = std::ios::trunc) {
  std::ofstream(p, std::ios::binary | std::ios::out | mode) << bytes;
}

class UnreadableJson : public test::SignedInWorkspace {
 protected:
  void SetUp() override {
    id_ = create();
    ASSERT_FALSE(id_.empty());
    dir_ = dir_of(id_);
    fs::create_directories(data_ / "pipe");
  }

  std::string answer(const char* command, Json args = Json::object()) {
    auto [ok, text] = call(command, std::move(args));
    return (ok ? "ok " : "err ") + text;
  }
  void exec(const std::string& sql) { ASSERT_TRUE(exec_batch(state_.session->db.get(), sql)); }
  std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  enum class Fault { Deep, Nul };
  void every_reader_refuses(Fault fault);

  std::string id_;
  fs::path dir_;
};

void UnreadableJson::every_reader_refuses(Fault fault) {
  const bool deep = fault == Fault::Deep;
  // The reader's text spoiled: the deep value in its place, or the text then NUL and junk.
  const auto spoil = [&](std::string_view readable) {
    return deep ? deep_then_member() : std::string(readable) + kNulJunk;
  };
  const auto spoil_sql = [&](std::string_view readable) {
    return deep ? "'" + deep_then_member() + "'"
                : "'" + std::string(readable) + "' || " + kNulJunkSql;
  };
  const std::string other_id = "00000000000000aa";
  struct Case {
    const char* reader;
    std::function<std::string()> ask;
    std::string expected;
    std::string expected_nul = {};  // empty: as for the deep value
  } cases[] = {
      {"a request line of the pipe",
       [&] {
         const std::string line =
             deep ? R"({"id":1,"cmd":"app_status","args":{"x":)" + deep_then_member() + "}}"
                  : R"({"id":1,"cmd":"app_status","args":{}})" + kNulJunk;
         auto r = test::run_pipe(data_ / "pipe", {line});
         return r.lines.empty() ? "" : to_compact(r.lines[0]);
       },
       R"({"id":1,"err":"malformed request: not valid JSON"})"},
      {"a request whose id alone is spoiled",
       [&] {
         const std::string id =
             deep ? std::string(100000, '[') + std::string(100000, ']') : "1" + kNulJunk;
         auto r = test::run_pipe(data_ / "pipe", {R"({"id":)" + id + R"(,"cmd":"app_status"})",
                                                  R"({"id":2,"cmd":"lock"})"});
         std::string out;
         for (const Json& line : r.lines) out += to_compact(line);
         return out;
       },
       R"({"id":null,"err":"malformed request: not valid JSON"})"
       R"({"id":2,"ok":null})",
       // The id was read whole before the NUL.
       R"({"id":1,"err":"malformed request: not valid JSON"})"
       R"({"id":2,"ok":null})"},
      {"vault.json, listed",
       [&] {
         fs::create_directories(state_.data_dir / "accounts" / other_id);
         put(state_.data_dir / "accounts" / other_id / "vault.json",
             spoil(read(dir_ / "vault.json")));
         // Still listed: signing in to it says what happened. Named by the names its
         // text still holds, else by its folder.
         Json status = Json::parse(call("app_status").second);
         std::string listed = std::to_string(status["accounts"].size()) + " listed";
         for (const Json& account : status["accounts"])
           if (account["id"] == other_id) listed += ", " + to_compact(account);
         return listed;
       },
       R"(2 listed, {"id":"00000000000000aa","username":"","organisation":"00000000000000aa"})",
       R"(2 listed, {"id":"00000000000000aa","username":"Anna","organisation":"Salon Rita"})"},
      {"vault.json, signed in to",
       [&] {
         return answer("login",
                       {{"accountId", other_id}, {"username", "Anna"}, {"password", kPassword}});
       },
       // The reader's own text goes to the error log; the user is told what to do.
       std::string(R"(err ")") + kVaultDamagedMessage + "\""},
      {"the vault part of a backup",
       [&] {
         const fs::path file = data_ / "spoiled.tovarellebackup";
         put(file, encode_backup(spoil(read(dir_ / "vault.json")), "database"));
         return answer("import_backup", {{"path", file.string()}});
       },
       R"(err "This file isn't a valid Tovarelle backup.")"},
      {"logins.jsonl",
       [&] {
         put(dir_ / "logins.jsonl", spoil(R"({"at":5,"event":"login"})") + "\n", std::ios::app);
         Json history = Json::parse(call("login_history").second);
         return history.is_array() && history.size() == 1 ? history[0]["event"].dump()
                                                          : history.dump();
       },
       R"("created")"},
      {"errors.jsonl",
       [&] {
         put(state_.data_dir / "errors.jsonl",
             R"({"at":1,"source":"ui","message":"kept"})"
             "\n" +
                 spoil(R"({"at":2,"source":"ui","message":"spoiled"})") + "\n");
         Json log = Json::parse(call("error_log").second);
         return log.is_array() && log.size() == 1 ? log[0]["message"].dump() : log.dump();
       },
       R"("kept")"},
      {"stored visit periods",
       [&] {
         exec("INSERT OR REPLACE INTO meta (key, value) VALUES ('visit_periods', " +
              spoil_sql(R"([{"amount":2,"unit":"weeks"}])") + ")");
         const Json settings = Json::parse(call("get_settings").second);
         return to_compact(settings.is_object() ? settings["visitPeriods"] : settings);
       },
       R"([{"amount":1,"unit":"years"}])"},
      {"a field's stored options",
       [&] {
         const Json option = {{"value", "A"}, {"color", "red"}};
         auto [ok, field] = call(
             "add_field",
             {{"field",
               {{"label", "Status"}, {"kind", "select"}, {"options", Json::array({option})}}}});
         if (!ok) return field;
         exec("UPDATE fields SET options = " + spoil_sql(R"([{"value":"B","color":"blue"}])"));
         Json fields = Json::parse(call("get_fields", {{"includeArchived", false}}).second);
         return to_compact(fields.is_array() && fields.size() == 1 ? fields[0]["options"] : fields);
       },
       "[]"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.ask(), deep || c.expected_nul.empty() ? c.expected : c.expected_nul) << c.reader;
}

TEST_F(UnreadableJson, EveryReaderRefusesAValueNestedTooDeep) {
  every_reader_refuses(Fault::Deep);
}

TEST_F(UnreadableJson, EveryReaderRefusesANulAndJunkAfterAValue) {
  every_reader_refuses(Fault::Nul);
}

}  // namespace
}  // namespace tov
