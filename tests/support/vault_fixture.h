// Gives a TestWorkspace a real vault.json wrapping its data key.
#pragma once

#include <string>

#include "support/workspace.h"
#include "workspace/vault.h"

namespace tov::test {

// Writes vault.json for `ws` with the data key wrapped under `password` (and under a
// recovery key nobody needs); answers the vault written.
Vault write_test_vault(TestWorkspace& ws, const std::string& username,
                       const std::string& organisation, const std::string& password);

}  // namespace tov::test
