/*
 * Wraps the workspace's data key under the given password and under a fixed recovery password,
 * stores both with the names in a Vault and writes it to the workspace's vault file; failures only
 * mark the test failed.
 */
#include "support/vault_fixture.h"

#include <gtest/gtest.h>

#include "workspace/keys.h"

namespace tov::test {

Vault write_test_vault(TestWorkspace& ws, const std::string& username,
                       const std::string& organisation, const std::string& password) {
  Vault vault;
  vault.username = username;
  vault.organisation = organisation;
  auto by_password = wrap_data_key(password, ws.key());
  auto by_recovery = wrap_data_key("0123456789ABCDEF0123456789ABCDEF", ws.key());
  EXPECT_TRUE(by_password && by_recovery);
  vault.password = *by_password;
  vault.recovery = *by_recovery;
  EXPECT_TRUE(write_vault(ws.workspace_dir() / kVaultFile, vault));
  return vault;
}

}  // namespace tov::test
