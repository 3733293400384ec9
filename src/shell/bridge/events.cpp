/*
 * Keeps the live page's event subscriptions as pairs of the page's own id and an event name, and
 * sends each matching one a JSON message of the nonce, the id and the payload. Duplicate ids stay
 * as separate entries, and unlisten removes every one of them.
 */
#include "shell/bridge/events.h"

#include <utility>

namespace tov::shell::detail {

void Events::listen(Json sub, std::string event) {
  subscriptions_.push_back({std::move(sub), std::move(event)});
}

void Events::unlisten(const Json& sub) {
  std::erase_if(subscriptions_, [&](const Subscription& s) { return s.id == sub; });
}

// The payload is serialised once and reused for each subscription.
void Events::emit(const std::string& nonce, const std::string& event, const Json& payload) const {
  const std::string value = to_compact(payload);
  for (const Subscription& s : subscriptions_)
    if (s.event == event)
      deliver("{\"n\":\"" + nonce + "\",\"sub\":" + to_compact(s.id) + ",\"v\":" + value + "}");
}

void Events::deliver(const std::string& text) const {
  // The event travels as a string argument, never spliced into script text.
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  // GVariant strings must be valid UTF-8, so invalid text is sent as "{}" and the delivery still
  // happens.
  const bool valid = g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
  g_variant_builder_add(&builder, "{sv}", "m", g_variant_new_string(valid ? text.c_str() : "{}"));
  webkit_web_view_call_async_javascript_function(view_, "window.__TOVARELLE_DELIVER__(m);", -1,
                                                 g_variant_builder_end(&builder), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
}

}  // namespace tov::shell::detail
