/*
 * Builds the window's content security policy, adding the scripts' digests to script-src only when
 * there are any.
 */
#include "shell/app_config.h"

#include "shell/embedded.h"

namespace tov::shell {

std::string content_security_policy() {
  std::string script_src = "script-src 'self'";
  if (!script_digests().empty()) (script_src += ' ') += script_digests();
  return "default-src 'self' " + std::string(kCommandScheme) + ":; " + script_src +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self' data:";
}

}  // namespace tov::shell
