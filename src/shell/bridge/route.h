// Which calls the bridge hears, and what they ask for: the command channel's URL read
// into its parts, the check that a request is the window's page speaking with the live
// page load's nonce, and the refusal of a name that can't run. Needs no WebKit: the
// bridge hands over what it sees of a request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tov::shell::detail {

// "/<nonce>/<kind>/<name>" of a command channel URL, the name percent-decoded.
struct Route {
  std::string nonce, kind, name;
};

// The route of a request to `uri`, whose path is `path`; none for a URL of another
// origin, a path without its three parts, or a name whose escapes are broken or stand
// for a NUL.
std::optional<Route> parse_route(std::string_view uri, std::string_view path);

// What the shell sees of a request before it reads its body. Null: not there.
struct Sender {
  bool our_view = false;           // made by the window's own web view
  const char* page_uri = nullptr;  // what that view shows now
  const char* origin = nullptr;    // the request's Origin header
  const char* method = nullptr;
};

// Whether the call is the window's page speaking: our view showing one of our pages,
// a POST from our page's origin, with the nonce of the page load that committed last
// (empty before the first one did).
bool heard(const Sender& sender, const std::optional<Route>& route, std::string_view live_nonce);

// What a call asks for: "cmd" or "op", and the name.
struct Target {
  std::string kind, name;
};

// The shell operations the page may call, exactly those it uses: the access list.
enum class ShellOp {
  Listen,
  Unlisten,
  Version,
  SetTitle,
  SetTheme,
  Message,
  Confirm,
  Open,
  Save,
  OpenUrl,
};

// The operation called `name` on the channel, or none when it is not on the list.
std::optional<ShellOp> shell_op_named(std::string_view name);
std::string_view shell_op_name(ShellOp op);

// Why a call of `target` can't run, whatever its arguments; none when it can. Commands
// are the program's own (none runs while there is no dispatcher yet).
std::optional<std::string> refusal(const Target& target, bool have_dispatcher);

// The answer to a call that is not the window's page's.
inline constexpr char kRefused[] = "The call was refused.";

}  // namespace tov::shell::detail
