// Fields and clients end to end through the pipe runner: a new workspace is set up,
// gets clients, and shows the same clients after a new sign-in in a new run.
#include <gtest/gtest.h>

#include "support/pipe_runner.h"
#include "support/temp_dir.h"

namespace tov {
namespace {

// Runs two app processes one after the other over the same temporary directory. The account id and
// the compact client list captured in the first run are checked again in the second.
TEST(ClientPipe, SetupClientsAndSignInAgain) {
  test::TempDir xdg;
  std::string account_id, listed;
  {
    test::PipeProcess app(xdg.path());
    app.ok("create_account",
           {{"organisation", "Acme"}, {"username", "anna"}, {"password", "a long secret 42"}});
    EXPECT_EQ(app.ok("app_status")["setupComplete"], false);
    // Fields are given either as objects or as positional arrays. The second run expects them
    // under the keys f1, f2 and f3 in the order given, with Level's option pair read back as value
    // and color.
    app.ok("complete_setup",
           {{"fields",
             {{{"label", "Name"}, {"kind", "text"}, {"required", true}},
              {"Level", "select", false, true, Json::array({Json::array({"Gold", "amber"})})},
              {"Paid", "boolean"}}}});
    EXPECT_EQ(app.ok("app_status")["setupComplete"], true);
    account_id = app.ok("app_status")["unlockedAccount"];

    EXPECT_EQ(app.err("save_client", {{"values", {{"f2", "Gold"}}}}), "Name is required.");
    EXPECT_EQ(app.err("save_client", {{"values", {{"f1", "Ann"}, {"f2", "gold"}}}}),
              "\"gold\" isn't an option for Level.");
    const Json ann =
        app.ok("save_client", {{"values", {{"f1", "Ann"}, {"f2", "Gold"}, {"f3", true}}}});
    app.ok("save_client", {{"id", nullptr}, {"values", {{"f1", "Bo"}}}});
    // The result is 1 for ids 2 and 7, so only Bo (id 2) was removed. The unknown id 7 gives no
    // error.
    EXPECT_EQ(app.ok("delete_clients", {{"ids", {2, 7}}}), 1);
    const Json list = app.ok("list_clients");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], ann);
    listed = to_compact(list);
    EXPECT_EQ(app.ok("lock"), nullptr);
    EXPECT_EQ(app.err("list_clients"), "The app is locked. Log in again.");
  }
  // The first process is destroyed at the closing brace above. This one starts over the same
  // directory and must log in before it lists clients.
  test::PipeProcess app(xdg.path());
  app.ok("login",
         {{"accountId", account_id}, {"username", "anna"}, {"password", "a long secret 42"}});
  // Comparing compact text checks that values and their JSON types, such as Paid's true, survived
  // the restart unchanged.
  EXPECT_EQ(to_compact(app.ok("list_clients")), listed);
  const Json fields = app.ok("get_fields", {{"includeArchived", false}});
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[1]["key"], "f2");
  EXPECT_EQ(to_compact(fields[1]["options"]), R"([{"value":"Gold","color":"amber"}])");
  EXPECT_EQ(app.finish(), 0);
}

}  // namespace
}  // namespace tov
