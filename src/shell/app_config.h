// The application's configuration for its window: identity, the window "main", where the
// page is served from, and the content security policy. Fixed at build time; nothing here changes
// at run time or includes GTK.
#pragma once

#include <string>
#include <string_view>

namespace tov::shell {

inline constexpr std::string_view kProductName = "Tovarelle";
inline constexpr std::string_view kVersion = TOVARELLE_VERSION;

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 820;
inline constexpr int kMinWindowWidth = 960;
inline constexpr int kMinWindowHeight = 640;

// The page is served under our own scheme, from the embedded files only.
inline constexpr std::string_view kPageScheme = "tovarelle";
inline constexpr std::string_view kPageOrigin = "tovarelle://app";
inline constexpr std::string_view kStartPage = "tovarelle://app/index.html";

// The page's command channel (bridge/bridge.h): requests to our own scheme for it, answered
// by the shell in the window's process.
inline constexpr std::string_view kCommandScheme = "ipc";
inline constexpr std::string_view kCommandOrigin = "ipc://localhost";

// The shell's helper in the web process (web_process/extension.cpp), which takes large
// answers and large requests through shared memory.
inline constexpr const char* kWebExtensionFile = "libtovarelle-web.so";

// True for a URL of our own pages (the page origin followed by a path).
inline bool is_page_url(std::string_view url) {
  return url.starts_with(kPageOrigin) && url.substr(kPageOrigin.size()).starts_with('/');
}

// The policy sent with every page file: the page's own files and the command channel
// only, with the scripts' digests; inline styles allowed (the page sets style attributes); pictures
// and fonts also from data: URLs.
std::string content_security_policy();

}  // namespace tov::shell
