// Every reader of JSON from outside, given a value nested far past the depth limit and
// followed by another member (the shape that once overflowed the stack while the value
// was built): each answers as it does for any other unreadable input.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "commands/dispatcher.h"
#include "db/sql.h"
#include "support/pipe_runner.h"
#include "support/signed_in.h"
#include "workspace/app_state.h"
#include "workspace/backup_file.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
using test::kPassword;

// {"a":[[[…]]],"b":1} with the arrays 100,000 deep.
const std::string& deep_then_member() {
  // Built once and shared by every case: 5 characters of opening, 200,000 brackets and the
  // 7-character `,"b":1}`, 200,012 in all, so the parser must reach past the deep value to the
  // member after it.
  static const std::string text =
      R"({"a":)" + std::string(100000, '[') + std::string(100000, ']') + R"(,"b":1})";
  return text;
}

// The default trunc replaces the file, while std::ios::app keeps what is there. The temporary
// stream is closed at the end of the statement, so the bytes are on disk before the next call
// reads them.
void put(const fs::path& p, std::string_view bytes, std::ios::openmode mode = std::ios::trunc) {
  std::ofstream(p, std::ios::binary | std::ios::out | mode) << bytes;
}

class DeepJson : public test::SignedInWorkspace {
 protected:
  // ASSERT_FALSE stops the test if no account was created, because every case reads that account's
  // files.
  void SetUp() override {
    id_ = create();
    ASSERT_FALSE(id_.empty());
    dir_ = dir_of(id_);
    fs::create_directories(data_ / "pipe");
  }

  std::string answer(const char* command, Json args = Json::object()) {
    auto [ok, text] = call(command, std::move(args));
    // The "ok "/"err " prefix lets one string comparison check both the outcome and the text. For
    // example, a failed login compares as `err "Data error: ..."`.
    return (ok ? "ok " : "err ") + text;
  }
  // Writes straight into the signed-in session's database, so stored JSON can be made unreadable
  // without going through a command.
  void exec(const std::string& sql) { ASSERT_TRUE(exec_batch(state_.session->db.get(), sql)); }

  std::string id_;
  fs::path dir_;
};

TEST_F(DeepJson, EveryReaderAnswersAsForOtherUnreadableInput) {
  const std::string& deep = deep_then_member();
  const std::string other_id = "00000000000000aa";
  struct Case {
    const char* reader;
    std::function<std::string()> ask;
    std::string expected;
  } cases[] = {
      {"a request line of the pipe",
       [&] {
         auto r = test::run_pipe(data_ / "pipe",
                                 {R"({"id":1,"cmd":"app_status","args":{"x":)" + deep + "}}"});
         // An empty string is returned when the pipe wrote nothing, so the mismatch is reported
         // instead of indexing an empty vector.
         return r.lines.empty() ? "" : to_compact(r.lines[0]);
       },
       R"({"id":1,"err":"malformed request: not a JSON object"})"},
      {"a request whose id alone is deep",
       [&] {
         const std::string id = std::string(100000, '[') + std::string(100000, ']');
         // The second request shows the pipe goes on reading after the unreadable line: its lock
         // still answers ok.
         auto r = test::run_pipe(data_ / "pipe", {R"({"id":)" + id + R"(,"cmd":"app_status"})",
                                                  R"({"id":2,"cmd":"lock"})"});
         std::string out;
         for (const Json& line : r.lines) out += to_compact(line);
         return out;
       },
       R"({"id":null,"err":"malformed request: not a JSON object"})"
       R"({"id":2,"ok":null})"},
      {"vault.json, listed",
       [&] {
         // This account directory is left in place, and the next case signs in to it, so the order
         // of the cases matters.
         fs::create_directories(state_.data_dir / "accounts" / other_id);
         put(state_.data_dir / "accounts" / other_id / "vault.json", deep);
         Json status = Json::parse(call("app_status").second);
         // When the answer is not one account, the whole status is compared, so the failure shows
         // what came back.
         return to_compact(status.is_object() && status["accounts"].size() == 1
                               ? status["accounts"][0]["id"]
                               : status);
       },
       '"' + id_ + '"'},
      {"vault.json, signed in to",
       [&] {
         return answer("login",
                       {{"accountId", other_id}, {"username", "Anna"}, {"password", kPassword}});
       },
       R"(err "Data error: nested more than 512 levels deep")"},
      {"the vault part of a backup",
       [&] {
         const fs::path file = data_ / "deep.tovarellebackup";
         put(file, encode_backup(deep, "database"));
         return answer("import_backup", {{"path", file.string()}});
       },
       R"(err "This file isn't a valid Tovarelle backup.")"},
      {"logins.jsonl",
       [&] {
         // Appending keeps the account's existing "created" entry, which must be the only one the
         // history returns.
         put(dir_ / "logins.jsonl", deep + "\n", std::ios::app);
         Json history = Json::parse(call("login_history").second);
         return history.is_array() && history.size() == 1 ? history[0]["event"].dump()
                                                          : history.dump();
       },
       R"("created")"},
      {"errors.jsonl",
       [&] {
         // A readable line comes first, so the log must keep it and drop only the deep one.
         put(state_.data_dir / "errors.jsonl", R"({"at":1,"source":"ui","message":"kept"})"
                                               "\n" +
                                                   deep + "\n");
         Json log = Json::parse(call("error_log").second);
         return log.is_array() && log.size() == 1 ? log[0]["message"].dump() : log.dump();
       },
       R"("kept")"},
      {"stored visit periods",
       [&] {
         // INSERT OR REPLACE overwrites whatever value was stored under this key.
         exec("INSERT OR REPLACE INTO meta (key, value) VALUES ('visit_periods', '" + deep + "')");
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
         // A failed add_field returns its error text, which fails the comparison against "[]".
         if (!ok) return field;
         // There is no WHERE clause, so every field row is changed. The check below expects
         // exactly one field.
         exec("UPDATE fields SET options = '" + deep + "'");
         Json fields = Json::parse(call("get_fields", {{"includeArchived", false}}).second);
         return to_compact(fields.is_array() && fields.size() == 1 ? fields[0]["options"] : fields);
       },
       "[]"},
  };
  // EXPECT_EQ lets every case run even after one fails, and the reader's name labels the failure.
  for (const Case& c : cases) EXPECT_EQ(c.ask(), c.expected) << c.reader;
}

}  // namespace
}  // namespace tov
