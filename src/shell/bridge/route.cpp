/*
 * Reads a command channel request into its route, decides whether the request is the window's page
 * speaking, and tells whether its target may run. parse_route splits the path and percent-decodes
 * only the name. heard then requires a non-empty nonce equal to the live page load's, so a route
 * with an empty first segment is never heard, and neither is any call before the first load.
 * refusal checks a target against the operation table or the dispatcher's commands.
 */
#include "shell/bridge/route.h"

#include <array>
#include <utility>

#include "commands/dispatcher.h"
#include "shell/app_config.h"

namespace tov::shell::detail {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX escapes decoded; none for a '%' without two hexadecimal digits after it, and for
// an escaped NUL, which would cut the name short wherever it is passed on as C text.
std::optional<std::string> percent_decoded(std::string_view escaped) {
  std::string out;
  out.reserve(escaped.size());
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '%') {
      out += escaped[i];
      continue;
    }
    // The bound i + 2 < size makes sure two characters follow the '%'; a trailing "%" or "%4"
    // gives high -1, and so low -1.
    const int high = i + 2 < escaped.size() ? hex_digit(escaped[i + 1]) : -1;
    const int low = high >= 0 ? hex_digit(escaped[i + 2]) : -1;
    // A low below zero also covers a bad high digit, since low is then never read: "a%2Fb" decodes
    // to "a/b", while "%00" and "%g1" refuse the whole name.
    if (low < 0 || (high == 0 && low == 0)) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

constexpr std::array<std::pair<std::string_view, ShellOp>, 10> kShellOps{{
    {"event.listen", ShellOp::Listen},
    {"event.unlisten", ShellOp::Unlisten},
    {"app.version", ShellOp::Version},
    {"window.set_title", ShellOp::SetTitle},
    {"window.set_theme", ShellOp::SetTheme},
    {"dialog.message", ShellOp::Message},
    {"dialog.confirm", ShellOp::Confirm},
    {"dialog.open", ShellOp::Open},
    {"dialog.save", ShellOp::Save},
    {"opener.open_url", ShellOp::OpenUrl},
}};

}  // namespace

std::optional<Route> parse_route(std::string_view uri, std::string_view path) {
  if (!uri.starts_with(kCommandOrigin) || !uri.substr(kCommandOrigin.size()).starts_with('/'))
    return std::nullopt;
  if (!path.starts_with('/')) return std::nullopt;
  path.remove_prefix(1);
  const std::size_t a = path.find('/');
  if (a == std::string_view::npos) return std::nullopt;
  const std::size_t b = path.find('/', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  // Only the tail after the second slash is decoded, and only after splitting, so the name may
  // hold '/' (escaped or not) while nonce and kind stay raw; "/n1/op/app.version" gives nonce
  // "n1", kind "op" and name "app.version".
  auto name = percent_decoded(path.substr(b + 1));
  if (!name) return std::nullopt;
  return Route{std::string(path.substr(0, a)), std::string(path.substr(a + 1, b - a - 1)),
               std::move(*name)};
}

bool heard(const Sender& sender, const std::optional<Route>& route, std::string_view live_nonce) {
  const bool ours = sender.our_view && sender.page_uri && is_page_url(sender.page_uri) &&
                    sender.origin && sender.origin == kPageOrigin && sender.method &&
                    std::string_view(sender.method) == "POST";
  return ours && route && !route->nonce.empty() && route->nonce == live_nonce;
}

std::optional<ShellOp> shell_op_named(std::string_view name) {
  for (const auto& [op_name, op] : kShellOps)
    if (op_name == name) return op;
  return std::nullopt;
}

std::string_view shell_op_name(ShellOp op) {
  for (const auto& [op_name, entry] : kShellOps)
    if (entry == op) return op_name;
  // Not reached for any enumerator, since each of the ten has an entry in kShellOps.
  return {};
}

std::optional<std::string> refusal(const Target& target, bool have_dispatcher) {
  if (target.kind == "cmd")
    return have_dispatcher && find_command(target.name)
               ? std::nullopt
               : std::optional(not_found_text(target.name));
  if (target.kind == "op")
    return shell_op_named(target.name)
               ? std::nullopt
               : std::optional("The shell operation " + target.name + " is not allowed.");
  // Only the kind and name are judged here; any kind other than "cmd" or "op" falls through to
  // this refusal.
  return "A call must name a command or a shell operation.";
}

}  // namespace tov::shell::detail
