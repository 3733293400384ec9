/*
 * Table tests for the bridge routing helpers that judge calls arriving from the web view.
 * parse_route checks the URI's scheme and host, then splits the path into nonce, kind and name.
 * heard accepts a call only from our own view, showing a page under the app's origin, sent by POST
 * and carrying the live page load's nonce. shell_op_named and refusal decide whether a named
 * command or shell operation may run, and give the text the page shows when it may not. Every row
 * carries a label that SCOPED_TRACE prints on failure.
 */
#include "shell/bridge/route.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tov::shell::detail {
namespace {

// path is passed apart from the full uri. An empty expected means parse_route must refuse.
struct RouteCase {
  const char* what;
  const char* uri;
  const char* path;
  std::optional<Route> expected;
};

// The first segment is the nonce and the second the kind; everything after the third slash is the
// name, slashes included. Escapes decode to bytes, with hex digits in either case. A malformed
// escape or an escaped NUL refuses the whole route, and the host must be exactly localhost under
// ipc.
const RouteCase kRoutes[] = {
    {"a command", "ipc://localhost/n1/cmd/get_fields", "/n1/cmd/get_fields",
     Route{"n1", "cmd", "get_fields"}},
    {"an operation", "ipc://localhost/n1/op/dialog.open", "/n1/op/dialog.open",
     Route{"n1", "op", "dialog.open"}},
    {"escapes decoded in the name", "ipc://localhost/n1/op/dialog%2Eopen%2f%41",
     "/n1/op/dialog%2Eopen%2f%41", Route{"n1", "op", "dialog.open/A"}},
    {"a name past a further slash", "ipc://localhost/n1/cmd/a/b", "/n1/cmd/a/b",
     Route{"n1", "cmd", "a/b"}},
    {"an empty name", "ipc://localhost/n1/cmd/", "/n1/cmd/", Route{"n1", "cmd", ""}},
    {"an empty nonce, left to the check", "ipc://localhost//cmd/x", "//cmd/x",
     Route{"", "cmd", "x"}},
    {"an escape stands for a byte, not a text", "ipc://localhost/n/cmd/%C3%A9", "/n/cmd/%C3%A9",
     Route{"n", "cmd", "\xC3\xA9"}},
    {"an escaped NUL", "ipc://localhost/n/cmd/a%00b", "/n/cmd/a%00b", std::nullopt},
    {"an escape without hexadecimal digits", "ipc://localhost/n/cmd/a%zzb", "/n/cmd/a%zzb",
     std::nullopt},
    {"an escape cut short", "ipc://localhost/n/cmd/a%4", "/n/cmd/a%4", std::nullopt},
    {"a bare percent sign", "ipc://localhost/n/cmd/%", "/n/cmd/%", std::nullopt},
    {"two parts only", "ipc://localhost/n1/cmd", "/n1/cmd", std::nullopt},
    {"one part only", "ipc://localhost/n1", "/n1", std::nullopt},
    {"a path without its slash", "ipc://localhost/n/cmd/x", "n/cmd/x", std::nullopt},
    {"the origin without a path", "ipc://localhost", "", std::nullopt},
    {"another host that starts alike", "ipc://localhostx/n/cmd/x", "/n/cmd/x", std::nullopt},
    {"the page's own scheme", "tovarelle://app/n/cmd/x", "/n/cmd/x", std::nullopt},
    {"http on the loopback", "http://localhost/n/cmd/x", "/n/cmd/x", std::nullopt},
};

TEST(BridgeRoute, ReadsTheNonceTheKindAndTheDecodedName) {
  for (const RouteCase& c : kRoutes) {
    SCOPED_TRACE(c.what);
    const std::optional<Route> route = parse_route(c.uri, c.path);
    // Presence is compared first, so fields are read only when both sides have a route.
    ASSERT_EQ(route.has_value(), c.expected.has_value());
    if (!route) continue;
    EXPECT_EQ(route->nonce, c.expected->nonce);
    EXPECT_EQ(route->kind, c.expected->kind);
    EXPECT_EQ(route->name, c.expected->name);
  }
}

struct HeardCase {
  const char* what;
  Sender sender;
  std::optional<Route> route;
  const char* live_nonce;
  bool heard;
};

// A call as the window's page sends it: from our view, from a page under the origin, with that
// exact origin, by POST.
constexpr Sender kPage{true, "tovarelle://app/index.html", "tovarelle://app", "POST"};
const Route kLiveCall{"live", "cmd", "app_status"};

// Takes the sender by value and returns the changed copy, so every row starts from an unaltered
// kPage.
Sender with(Sender s, auto change) {
  change(s);
  return s;
}

// Each row after the second changes one thing from a heard call, and that change alone refuses it.
// An empty live nonce means no load has committed, and nothing matches it, not even an empty
// nonce. Origin and method are compared exactly, letter case included.
const HeardCase kHeard[] = {
    {"the window's page with the live nonce", kPage, kLiveCall, "live", true},
    {"a page of ours deeper in", with(kPage, [](Sender& s) { s.page_uri = "tovarelle://app/a/b"; }),
     kLiveCall, "live", true},
    {"an earlier page load's nonce", kPage, Route{"old", "cmd", "x"}, "live", false},
    {"a made-up nonce", kPage, Route{"liv", "cmd", "x"}, "live", false},
    {"an empty nonce before any load committed", kPage, Route{"", "cmd", "x"}, "", false},
    {"any nonce before any load committed", kPage, kLiveCall, "", false},
    {"no route", kPage, std::nullopt, "live", false},
    {"another web view", with(kPage, [](Sender& s) { s.our_view = false; }), kLiveCall, "live",
     false},
    {"the view showing another site",
     with(kPage, [](Sender& s) { s.page_uri = "https://example.com/"; }), kLiveCall, "live", false},
    {"the view showing our origin without a path",
     with(kPage, [](Sender& s) { s.page_uri = "tovarelle://app"; }), kLiveCall, "live", false},
    {"the view showing nothing", with(kPage, [](Sender& s) { s.page_uri = nullptr; }), kLiveCall,
     "live", false},
    {"another origin", with(kPage, [](Sender& s) { s.origin = "https://example.com"; }), kLiveCall,
     "live", false},
    {"an origin that starts alike",
     with(kPage, [](Sender& s) { s.origin = "tovarelle://app.example"; }), kLiveCall, "live",
     false},
    {"the null origin", with(kPage, [](Sender& s) { s.origin = "null"; }), kLiveCall, "live",
     false},
    {"no origin", with(kPage, [](Sender& s) { s.origin = nullptr; }), kLiveCall, "live", false},
    {"a GET", with(kPage, [](Sender& s) { s.method = "GET"; }), kLiveCall, "live", false},
    {"a post in small letters", with(kPage, [](Sender& s) { s.method = "post"; }), kLiveCall,
     "live", false},
    {"no method", with(kPage, [](Sender& s) { s.method = nullptr; }), kLiveCall, "live", false},
};

TEST(BridgeRoute, HearsOnlyTheWindowsPageWithTheLiveNonce) {
  for (const HeardCase& c : kHeard) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(heard(c.sender, c.route, c.live_nonce), c.heard);
  }
}

// The access list: these names and no others.
constexpr const char* kAllowedOps[] = {
    "event.listen",   "event.unlisten", "app.version", "window.set_title", "window.set_theme",
    "dialog.message", "dialog.confirm", "dialog.open", "dialog.save",      "opener.open_url",
};

// Each allowed name maps to an operation and back to the same text. Near misses in case,
// whitespace or name are not found.
TEST(BridgeRoute, TheShellOperationsAreExactlyTheAccessList) {
  for (const char* name : kAllowedOps) {
    SCOPED_TRACE(name);
    const auto op = shell_op_named(name);
    ASSERT_TRUE(op);
    EXPECT_EQ(shell_op_name(*op), name);
  }
  for (const char* name : {"opener.open_path", "opener.reveal_item_in_dir", "window.close",
                           "event.emit", "Event.listen", "event.listen ", "", "app.version\n"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(shell_op_named(name));
  }
}

// An empty refusal means the call may run; otherwise it holds the text the page shows.
struct RefusalCase {
  Target target;
  bool have_dispatcher;
  std::optional<std::string> refusal;
};

// A command needs a dispatcher, and an operation's name sent as a command is an unknown command.
// Shell operations run with or without a dispatcher, but only names on the access list. The kind
// must be exactly cmd or op, so CMD is refused. An empty name leaves a double space in the
// message.
const RefusalCase kRefusals[] = {
    {{"cmd", "app_status"}, true, std::nullopt},
    {{"cmd", "save_client"}, true, std::nullopt},
    {{"cmd", "app_status"}, false, "Command app_status not found"},
    {{"cmd", "no_such_command"}, true, "Command no_such_command not found"},
    {{"cmd", ""}, true, "Command  not found"},
    {{"cmd", "dialog.open"}, true, "Command dialog.open not found"},
    {{"op", "dialog.open"}, true, std::nullopt},
    {{"op", "dialog.open"}, false, std::nullopt},
    {{"op", "opener.open_path"}, true, "The shell operation opener.open_path is not allowed."},
    {{"op", "app_status"}, true, "The shell operation app_status is not allowed."},
    {{"evt", "app_status"}, true, "A call must name a command or a shell operation."},
    {{"", ""}, true, "A call must name a command or a shell operation."},
    {{"CMD", "app_status"}, true, "A call must name a command or a shell operation."},
};

TEST(BridgeRoute, RefusesNamesThatCantRunWithTheTextThePageShows) {
  for (const RefusalCase& c : kRefusals) {
    SCOPED_TRACE(c.target.kind + "/" + c.target.name +
                 (c.have_dispatcher ? "" : " (no dispatcher)"));
    EXPECT_EQ(refusal(c.target, c.have_dispatcher), c.refusal);
  }
}

}  // namespace
}  // namespace tov::shell::detail
