// Native events to the page: the live page load's subscriptions, and their delivery
// through the bridge script's __TOVARELLE_DELIVER__.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "lib/json.h"

namespace tov::shell::detail {

class Events {
 public:
  explicit Events(WebKitWebView* view) : view_(view) {}

  void listen(Json sub, std::string event);
  void unlisten(const Json& sub);
  // A new page load holds none of the earlier one's subscriptions.
  void clear() { subscriptions_.clear(); }

  // Sends `event` to the subscriptions for it, marked with the page load's nonce.
  void emit(const std::string& nonce, const std::string& event, const Json& payload) const;

 private:
  struct Subscription {
    Json id;
    std::string event;
  };
  void deliver(const std::string& text) const;

  WebKitWebView* view_;
  std::vector<Subscription> subscriptions_;  // of the live page
};

}  // namespace tov::shell::detail
