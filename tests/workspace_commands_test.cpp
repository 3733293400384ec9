/*
 * Runs the set_organisation and delete_workspace commands against a test workspace whose vault is
 * written first, and checks both the reply and what ends up on disk. Each test calls test_data_dir
 * before building the workspace. set_organisation is checked for trimming, the 80-character limit
 * and leaving the other vault fields alone. delete_workspace is checked for the confirmation name,
 * the password, the login history and the state left afterwards.
 */
#include "commands/workspace_commands.h"

#include <gtest/gtest.h>

#include "lib/error_log.h"
#include "support/test_data_dir.h"
#include "support/vault_fixture.h"
#include "support/workspace.h"
#include "workspace/vault.h"

namespace tov {
namespace {

namespace fs = std::filesystem;

TEST(SetOrganisation, StoresTheTrimmedNameAndKeepsEverythingElse) {
  test::test_data_dir();
  test::TestWorkspace ws;
  // The vault as first written, so that each later reload can be compared with it field by field.
  Vault before = test::write_test_vault(ws, "anna", "Acme", "old password 1");
  struct Case {
    std::string in;
    bool ok;
    std::string out;
  } cases[] = {
      {"  Bright Smiles  ", true, "Bright Smiles"},
      {"   ", false, "Enter your organisation's name."},
      {std::string(80, 'a'), true, std::string(80, 'a')},
      {std::string(81, 'a'), false, "The organisation name can be at most 80 characters."},
  };
  std::string eighty_letters;
  for (int i = 0; i < 80; ++i) eighty_letters += "\xC5\xA1";  // š
  // The accepted cases run in order, each overwriting the last name; the refused ones are checked
  // only for their message.
  for (const Case& c : cases) {
    if (c.ok) {
      EXPECT_EQ(ws.ok("set_organisation", {{"organisation", c.in}}), c.out);
      // Reloading from disk shows that the trimmed name was stored, not only echoed back.
      auto vault = load_vault(ws.workspace_dir());
      ASSERT_TRUE(vault);
      EXPECT_EQ(vault->organisation, c.out);
      EXPECT_EQ(vault->username, before.username);
      EXPECT_EQ(vault->password, before.password);
      EXPECT_EQ(vault->recovery, before.recovery);
    } else {
      EXPECT_EQ(ws.err("set_organisation", {{"organisation", c.in}}), c.out);
    }
  }
  // This is 80 two-byte characters, 160 bytes in all, and it is accepted, so the 80 limit is not a
  // byte count.
  EXPECT_EQ(ws.ok("set_organisation", {{"organisation", eighty_letters}}), eighty_letters);
  ws.lock();
  // Once the app is locked, even an empty name gets the locked message.
  EXPECT_EQ(ws.err("set_organisation", {{"organisation", ""}}), "The app is locked. Log in again.");
}

TEST(DeleteWorkspace, NeedsTheExactNameThenThePassword) {
  test::test_data_dir();
  test::TestWorkspace ws;
  // The stored name has extra outer spaces. At 60, " Acme Dental " gets past the name check, and
  // at 71 "Acme Dental" does too, so outer spaces are ignored while the case still has to match,
  // as at 57.
  test::write_test_vault(ws, "anna", "  Acme Dental ", "right password 1");
  const fs::path dir = ws.workspace_dir();

  EXPECT_EQ(ws.err("delete_workspace",
                   {{"password", "right password 1"}, {"confirmName", "acme dental"}}),
            "Type the workspace name exactly as shown to confirm.");
  EXPECT_EQ(ws.err("delete_workspace",
                   {{"password", "wrong password 1"}, {"confirmName", " Acme Dental "}}),
            "Your password is wrong.");
  // Neither refusal closes the session.
  ASSERT_TRUE(ws.state().session) << "still open after a refusal";
  auto history = read_utf8_file(dir / "logins.jsonl");
  ASSERT_TRUE(history);
  EXPECT_NE(history->find("\"delete_failed\""), std::string::npos);
  // Exactly one delete_failed entry is recorded: the refused name at 57 adds none.
  EXPECT_EQ(history->find("\"delete_failed\"", history->find("\"delete_failed\"") + 1),
            std::string::npos)
      << "only the wrong password is recorded";

  EXPECT_EQ(
      ws.ok("delete_workspace", {{"password", "right password 1"}, {"confirmName", "Acme Dental"}}),
      nullptr);
  EXPECT_FALSE(ws.state().session);
  EXPECT_FALSE(fs::exists(dir));
  // With the session gone, any command that needs it gets the locked message.
  EXPECT_EQ(ws.err("data_location"), "The app is locked. Log in again.");
}

TEST(DeleteWorkspace, ABlankOrganisationMeansTheUsernameIsTyped) {
  test::test_data_dir();
  test::TestWorkspace ws;
  // The organisation is blank, so the username "anna" is the name that has to be typed.
  test::write_test_vault(ws, "anna", "", "right password 1");
  EXPECT_EQ(ws.ok("delete_workspace", {{"password", "right password 1"}, {"confirmName", "anna"}}),
            nullptr);
  EXPECT_FALSE(fs::exists(ws.workspace_dir()));
}

}  // namespace
}  // namespace tov
